// The magic area: measures of non-stabilizerness beside the extent (the stabilizer
// Renyi entropies, the discrete Wigner function and mana) and the transforms they
// share, and the exhaustive pricing of the robustness of magic.
#pragma once

#include "core/magic/magic_input.hpp"
#include "core/magic/phase_space_indices.hpp"
#include "core/magic/qudit_fourier.hpp"
#include "core/magic/robustness_pricing.hpp"
#include "core/magic/row_runner.hpp"
#include "core/magic/stabilizer_renyi.hpp"
#include "core/magic/weyl_spectrum.hpp"
#include "core/magic/wigner_function.hpp"

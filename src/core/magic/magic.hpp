// The magic area: measures of non-stabilizerness beside the extent (the stabilizer
// Renyi entropies, the discrete Wigner function and mana) and the pieces they share.
#pragma once

#include "core/magic/magic_input.hpp"
#include "core/magic/phase_space_indices.hpp"
#include "core/magic/stabilizer_renyi.hpp"
#include "core/magic/weyl_extremes.hpp"
#include "core/magic/weyl_sampling.hpp"
#include "core/magic/weyl_spectrum.hpp"
#include "core/magic/wigner_function.hpp"

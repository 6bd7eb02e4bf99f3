// The decomposition area: stabilizer-rank searches (the annealing search and the
// decomposition search) and the least-squares fits they score bases with.
#pragma once

#include "core/decomposition/annealing_chain.hpp"
#include "core/decomposition/annealing_driver.hpp"
#include "core/decomposition/annealing_moves.hpp"
#include "core/decomposition/annealing_settings.hpp"
#include "core/decomposition/decomposition_search.hpp"
#include "core/decomposition/gram_fit.hpp"
#include "core/decomposition/least_squares.hpp"
#include "core/decomposition/phase_poly.hpp"
#include "core/decomposition/search_trace.hpp"

// Simulated annealing over bases of k states that fit a target state.
#pragma once

#include <functional>

#include "core/state_ops.hpp"

namespace corvex {

/// Source of fresh random basis states for the annealer: draws only from the Rng it
/// is given and returns a new state of p^n amplitudes. Copyable; may be empty.
using BasisStateGenerator = std::function<StateVector(Rng&)>;

}  // namespace corvex

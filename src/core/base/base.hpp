// The base area: qudit state vectors, the random engine, Weyl operators and
// Clifford gates, which every search builds on.
#pragma once

#include "core/base/checked_size.hpp"
#include "core/base/clifford_gates.hpp"
#include "core/base/random.hpp"
#include "core/base/state_vector.hpp"
#include "core/base/weyl_operators.hpp"

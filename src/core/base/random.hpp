// The random engine of every search, and the uniform draws made from it.
#pragma once

#include <cstdint>
#include <random>
#include <utility>

namespace corvex {

// MT19937-64 with the standard single-integer seeding: a seed fixes every result.
using Rng = std::mt19937_64;

/// Uniform integer in [lo, hi] by the multiply-and-reject rule: one engine output
/// per draw unless rejected; for a power-of-two range size never rejects and
/// returns lo plus the top bits of the output. Consumes outputs of `rng`.
std::int64_t uniform_int(Rng& rng, std::int64_t lo, std::int64_t hi);

/// A double in [0, 1) from exactly one engine output.
double uniform_real(Rng& rng);

/// Two distinct integers in [0, count): the first drawn once, the second redrawn
/// until it differs. Throws std::invalid_argument when count < 2.
std::pair<int, int> draw_distinct_pair(Rng& rng, int count);

}  // namespace corvex

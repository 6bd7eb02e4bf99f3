// The first bounds of the exhaustive searches: overlaps that stabilizer states
// found by a quick local search reach, so that the branch and bound prunes well
// from its first block instead of from the states it happens to meet first.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/base.hpp"

namespace corvex {

/// Overlaps |<s|target>|^2 reached by stabilizer states s that a local search found.
struct FirstBounds {
  std::vector<double> per_dimension;  // per k = 0..n, the best found on a support of p^k points (0 if none)
  std::vector<double> distinct;       // the overlaps of distinct states found, largest first
};

/// A quick local search over the stabilizer states, for the target of p^n
/// amplitudes (not normalised): a beam of the best computational basis states is
/// grown one dimension at a time (each state extended along every direction off
/// its support with every phase, by transforms over its points), and each state
/// of the beam climbs by swap moves (restricted to its best hyperplanes, then
/// extended again) while its overlap rises. Every overlap returned is that of a
/// stabilizer state, computed here: so a search may prune at a relative 1e-9
/// below it and still reach its maxima (see prune_threshold). Costs a few hundred
/// transforms of at most p^n points: 0.2 s at 10 qubits, 1 to 2 s at 4 septits. Where
/// one growth step would take more than about 2 million operations (p^(n+3) for odd
/// p: p = 31 at n = 2, p = 101 at n = 1) it returns zeros and no distinct states.
/// Assumes a valid search space (require_search_space) with finite amplitudes.
/// Throws nothing but std::bad_alloc.
FirstBounds first_bounds(const StateVector& target, int n, int p);

/// The bytes first_bounds holds for n qudits of dimension p (an estimate from
/// above). Throws nothing.
std::uint64_t first_bounds_bytes(int n, int p);

/// The overlap that `count` distinct states of `bounds` reach: the count-th
/// largest of bounds.distinct, or 0 when fewer were found. Throws nothing.
double first_bound_for_count(const FirstBounds& bounds, std::uint64_t count);

}  // namespace corvex

// The canonical stabilizer states: each state once, by subspace, direction and phases.
#include "core/exhaustive/canonical_states.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

namespace corvex {

// Numbers stabilizer states by support dimension, block and phase, and turns such numbers into
// amplitudes. The constructor tabulates the pivot sets for one (n, p, k) with running totals of
// their matrices, and at() uses these totals to split a block number into pivot set, matrix and
// shift. write_canonical_state then decodes the phase number and fills the support, both for a
// single requested state and for the full enumeration. The subspace must be filled by at() before
// any phase is written on it.
CanonicalSubspaces::CanonicalSubspaces(int n, int p, int k)
    : n_(n), p_(p), shift_count_(*checked_power(static_cast<std::uint64_t>(p), n - k)) {
  std::vector<int> pivots(static_cast<std::size_t>(k));
  std::iota(pivots.begin(), pivots.end(), 0);
  first_matrix_.push_back(0);
  do {
    int free_digits = 0;
    // Row r is free right of its pivot except in the columns of later pivots. For n = 4 and pivots
    // (0, 2) that is 3 - 1 = 2 plus 1 - 0 = 1, so p^3 matrices.
    for (int r = 0; r < k; ++r) free_digits += (n - 1 - pivots[r]) - (k - 1 - r);
    pivot_sets_.push_back(pivots);
    free_columns_.push_back(free_columns_of(pivots, n));
    first_matrix_.push_back(first_matrix_.back() + *checked_power(static_cast<std::uint64_t>(p), free_digits));
  } while (next_combination(pivots, n));
}

void CanonicalSubspaces::at(std::uint64_t index, AffineSubspace& subspace) const {
  // The shift is the fastest digit. For n = 2, p = 3, k = 1 the totals are 0, 3, 4 and there are 3
  // shifts: index 10 gives matrix 3 and shift 1, hence the second pivot set, matrix 0. The index
  // must be below count().
  const std::uint64_t matrix = index / shift_count_;
  const auto set = static_cast<std::size_t>(
      std::upper_bound(first_matrix_.begin(), first_matrix_.end(), matrix) - first_matrix_.begin() - 1);
  fill_subspace(n_, p_, pivot_sets_[set], free_columns_[set], matrix - first_matrix_[set], index % shift_count_,
                true, subspace);
}

StateCount canonical_phase_count(int k, int p) {
  const PhaseLayout layout = phase_layout(k, p);
  const auto forms = checked_power(static_cast<std::uint64_t>(p), layout.diagonal + layout.cross);
  const auto linear = checked_power(p == 2 ? 4 : static_cast<std::uint64_t>(p), k);
  StateCount count = 0;
  // A count that does not fit becomes the largest StateCount instead of a wrapped small number.
  if (!forms || !linear || __builtin_mul_overflow(StateCount{*forms}, StateCount{*linear}, &count)) return ~StateCount{0};
  return count;
}

// For qubits the shift leaves the k low bits zero: number 5 with k = 2 becomes 20.
StateCount canonical_phase_index(StateCount canonical, int k, int p) { return p == 2 ? canonical << k : canonical; }

// For odd turn this multiplies the phase at x by i^(turn * (l.x mod 2)). The cross flips turn the
// plain sum of l_i x_i into its parity: k = 2, phase 0, l = 3, turn 1 gives quarters 1, 1 and
// cross bit 1, so x = (1,1) gets 1 + 1 + 2 = 0 mod 4.
StateCount qubit_phase_turned(StateCount phase, int k, std::uint64_t l, int turn) {
  // The canonical number holds the cross bits (pairs (i, j), i < j, lexicographic)
  // below the quarter turns (base 4), least significant first.
  const int pairs = k * (k - 1) / 2;
  StateCount cross = phase & ((StateCount{1} << pairs) - 1);
  const StateCount quarters = phase >> pairs;
  StateCount turned = 0;
  for (int i = 0, pair = 0; i < k; ++i) {
    const std::uint64_t li = (l >> i) & 1;
    const auto quarter = static_cast<std::int64_t>((quarters >> (2 * i)) & 3);
    // The second % 4 handles a negative turn: quarter 0 with turn -1 becomes 3.
    turned |= static_cast<StateCount>(((quarter + turn * static_cast<std::int64_t>(li)) % 4 + 4) % 4) << (2 * i);
    for (int j = i + 1; j < k; ++j, ++pair) cross ^= (li & (l >> j) & 1) << pair;
  }
  return cross | (turned << pairs);
}

namespace {

// Writes the state of canonical phase `phase` on `subspace` into `state` (already
// zero and p^n long), with `buffers` as scratch.
void write_canonical_state(int n, int p, const AffineSubspace& subspace, StateCount phase,
                           const std::vector<Complex>& table, PhaseBuffers& buffers, StateVector& state) {
  const int k = subspace.k;
  // The p^k support points have equal modulus, so this gives norm 1.
  const double amplitude = 1.0 / std::sqrt(static_cast<double>(*checked_power(static_cast<std::uint64_t>(p), k)));
  decode_phase_index(canonical_phase_index(phase, k, p), p, phase_layout(k, p), buffers);
  for_each_point(n, p, subspace, buffers.point, [&](std::size_t index, const std::vector<std::int64_t>&) {
    state[index] = amplitude * table[phase_entry(p, buffers)];
  });
}

}  // namespace

StateVector canonical_state(int n, int p, const CanonicalStateId& id) {
  require_prime_dimension(p);
  require_point_space(n, p);
  // This must precede the constructor, which uses n - k as an exponent.
  if (id.k < 0 || id.k > n) throw std::invalid_argument("k must lie in 0.." + std::to_string(n) + ".");
  const CanonicalSubspaces subspaces(n, p, id.k);
  if (id.block >= subspaces.count() || id.phase >= canonical_phase_count(id.k, p)) {
    throw std::invalid_argument("no canonical state has this block or phase number.");
  }
  AffineSubspace subspace;
  subspaces.at(id.block, subspace);
  PhaseBuffers buffers;
  StateVector state(*checked_power(static_cast<std::uint64_t>(p), n));
  write_canonical_state(n, p, subspace, id.phase, phase_table(p), buffers, state);
  return state;
}

void for_each_canonical_state(int n, int p, const std::function<void(int k, const StateVector& amplitudes)>& visit) {
  require_prime_dimension(p);
  states_per_dimension(n, p);  // the canonical counts are at most these, so they fit too
  const std::vector<Complex> table = phase_table(p);
  const std::size_t length = *checked_power(static_cast<std::uint64_t>(p), n);
  PhaseBuffers buffers;
  for (int k = 0; k <= n; ++k) {
    const CanonicalSubspaces subspaces(n, p, k);
    AffineSubspace subspace;
    for (std::uint64_t block = 0; block < subspaces.count(); ++block) {
      subspaces.at(block, subspace);
      for (StateCount phase = 0; phase < canonical_phase_count(k, p); ++phase) {
        // Only support points are written, so a reused vector would keep amplitudes of the state
        // before.
        StateVector state(length);
        write_canonical_state(n, p, subspace, phase, table, buffers, state);
        visit(k, state);
      }
    }
  }
}

}  // namespace corvex

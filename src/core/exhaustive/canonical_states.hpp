// The canonical enumeration of stabilizer states: each affine subspace once (a
// basis in reduced echelon form and a shift zero on its pivot columns) and on it
// each quadratic-form phase once. The fast searches visit these states.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/exhaustive/stabilizer_parameters.hpp"

namespace corvex {

/// The canonical affine subspaces of one dimension k, numbered: the pivot sets in
/// lexicographic order, within each the generator matrices in reduced echelon form
/// (digits only right of each pivot), and for each matrix the p^(n-k) shifts that are
/// zero on the pivot columns. Every affine subspace of dimension k appears once: its
/// direction has exactly one reduced echelon basis, and its coset exactly one point
/// that is zero on that basis's pivot columns. The numbers are the blocks of the
/// searches' work items.
class CanonicalSubspaces {
 public:
  /// Assumes a valid point space (require_point_space) and 0 <= k <= n.
  CanonicalSubspaces(int n, int p, int k);

  /// The number of subspaces of dimension k.
  std::uint64_t count() const { return first_matrix_.back() * shift_count_; }

  /// The number of shifts of each direction: subspaces index and index + 1 share
  /// their direction (generator matrix) unless index + 1 is a multiple of it.
  std::uint64_t shift_count() const { return shift_count_; }

  /// Fills `subspace` with the subspace numbered `index` < count() (shifts vary
  /// fastest), reusing its storage.
  void at(std::uint64_t index, AffineSubspace& subspace) const;

 private:
  int n_, p_;
  std::uint64_t shift_count_;
  std::vector<std::vector<int>> pivot_sets_, free_columns_;
  std::vector<std::uint64_t> first_matrix_;  // number of the first matrix of each pivot set, then the total
};

/// The canonical phases of dimension k on one subspace: each quadratic form over F_p
/// without constant term once, as phase indices of the parameterisation. For p = 2
/// the linear digits are 0, since the quarter-turn digits (0..3) already give every
/// linear term i^(d.x); for odd p every phase index is one form. Past 64 bits from
/// k = 10 for qubits; saturated at the largest StateCount when it does not fit 128.
StateCount canonical_phase_count(int k, int p);

/// The phase index of the parameterisation of canonical phase number `canonical`.
StateCount canonical_phase_index(StateCount canonical, int k, int p);

/// p = 2: the canonical phase number of the state with phases i^(E(x) + t(x)),
/// where i^E is canonical phase `phase` of dimension k and t(x) = `turn` (1 or -1)
/// times the parity of l.x (bit i of `l` goes with x_i). Since parity(l.x) = l.x -
/// 2 sum_(i<j) l_i l_j x_i x_j, this adds `turn` l_i to the quarter turns and l_i l_j
/// to the cross terms. Throws nothing.
StateCount qubit_phase_turned(StateCount phase, int k, std::uint64_t l, int turn);

/// A stabilizer state by its canonical parameters: the dimension k of its support,
/// the number of that subspace among the canonical subspaces of dimension k, and
/// the canonical phase number (below canonical_phase_count(k, p)). Ordered by k,
/// then block, then phase.
struct CanonicalStateId {
  int k = 0;
  std::uint64_t block = 0;
  StateCount phase = 0;
  auto operator<=>(const CanonicalStateId&) const = default;
};

/// The normalised amplitudes (p^n of them) of the canonical state `id`: 1/sqrt(p^k)
/// times the phase at each point of its subspace, 0 elsewhere.
/// Throws std::invalid_argument when p is not a prime, require_point_space fails,
/// k is outside 0..n, or the block or phase number is out of range.
StateVector canonical_state(int n, int p, const CanonicalStateId& id);

/// Calls visit(k, amplitudes) once for every stabilizer state of n qudits, in the
/// canonical form the fast search enumerates: p^n * prod_{k=1..n} (p^k + 1) states,
/// each normalised, with amplitude 1/sqrt(p^k) at the subspace's first point.
/// Throws std::invalid_argument when p is not a prime or states_per_dimension fails.
void for_each_canonical_state(int n, int p, const std::function<void(int k, const StateVector& amplitudes)>& visit);

}  // namespace corvex

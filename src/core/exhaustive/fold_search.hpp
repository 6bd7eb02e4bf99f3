// Branch and bound over the canonical phases of one subspace block, by folding.
//
// With P(x) = state[shift + sum_r x_r R_r] for x in F_p^m, the overlap of the state
// with phase w^f(x) is p^(-k/2) * |sum_x w^f(x) P(x)| (f and -f run over the same
// forms, so P need not be conjugated). The terms of f that involve x_0 are
// x_0 (a + c x_0 + b.x'); for each choice of (c, b, a) the sum over x_0 folds P
// into P'(x') = T_c(x', a + b.x') with T_c(x', s) = sum_j w^(j s + c j^2) P(j, x'),
// and the rest of f is searched on P' the same way. For p = 2 the choices are
// (b, d) with d in Z_4 and T(x', s) = P(0, x') + i^s P(1, x'), s = d + 2 b.x' mod 4.
// Every form is reached by exactly one path of choices. Since |sum_x w^f P(x)| <=
// sum_x |P(x)|, a node whose sum of magnitudes, squared over p^k, does not exceed
// the threshold its sink sets holds no state the sink wants and is skipped.
//
// The states found are handed to a LeafSink: the largest fidelity per dimension
// for max_stabilizer_fidelity, a bounded best list for the closest states.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/exhaustive/canonical_states.hpp"

namespace corvex {

/// A node is skipped only when its bound lies below the level a sink prunes at by
/// more than this relative margin. Bounds and leaf values are summed in different
/// orders, so a state that ties the level within rounding is always reached: the
/// maxima and best lists are then the same whatever the threads found first.
inline constexpr double kPruneMargin = 1e-9;

/// The threshold that keeps every state whose fidelity is at least `level` > 0
/// (nodes must exceed it): level * (1 - kPruneMargin).
inline double prune_threshold(double level) { return level * (1.0 - kPruneMargin); }

/// Which canonical states a fold search visits.
///
/// For a real target fewer states need a visit:
/// - p = 2 (`real_qubit`): only the real stabilizer states, quarter digits 0 and 2.
///   A qubit stabilizer state on an affine subspace A has phases i^(d.x) (-1)^q(x).
///   The parity of d.x is a linear function on A, so it splits A into two cosets and
///   the state is s = s0 + i s1 with s0, s1 real, supported on one coset each. For a
///   real target psi, |<s|psi>|^2 = (s0.psi)^2 + (s1.psi)^2, and the two real
///   stabilizer states r+ = s0 + s1 and r- = s0 - s1 (same support, phases
///   (-1)^(q(x) + ...)) give ((r+.psi)^2 + (r-.psi)^2) / 2, the same number. So the
///   better of r+ and r- is at least as close as s, on the same support: the
///   largest fidelity of each subspace dimension is reached at a real state.
/// - odd p (`conjugate_half`): a state with phases w^f and its conjugate w^(-f)
///   have the same overlap with a real target. The first fold's choice (c, b, a)
///   of -f is (-c, -b, -a), and the subtree below it mirrors the subtree of
///   (c, b, a) (every folded value conjugated). So the first fold visits only the
///   choices whose first nonzero digit (c, then b's digits, most significant
///   first, then a) lies in 1..(p-1)/2, and the all-zero choice, below which the
///   search is complete. The skipped states are the conjugates of visited ones.
enum class FoldScope { all, real_qubit, conjugate_half };

/// The scope a target allows: real_qubit for p = 2 and conjugate_half for odd p when
/// every imaginary part is exactly zero, all otherwise. Throws nothing.
FoldScope fold_scope(const StateVector& target, int p);

/// One fold from m variables to m - 1: the diagonal coefficient c (0 for p = 2),
/// the cross coefficients b with the m - 1 remaining variables (a base-p number,
/// the first remaining variable's digit most significant) and the linear one a
/// (quarter turns for p = 2).
struct FoldChoice {
  int c = 0;
  std::uint64_t b = 0;
  int a = 0;
};

/// The states at the end of one path of folds: choices (c, a) of the last fold,
/// after the choices `path` of the earlier ones.
struct LeafGroup {
  int k = 0;                           // subspace dimension
  std::uint64_t block = 0;             // canonical subspace number (CanonicalSubspaces)
  const FoldChoice* path = nullptr;    // folds from k variables down to 2, k - 1 of them (none below k = 2)
  const double* fidelities = nullptr;  // |<s|state>|^2 of the leaves, `size` of them
  int size = 0;                        // number of leaves
  int stride = 1;                      // leaf i is the last fold's choice number i * stride = c * modulus + a
  bool conjugates_skipped = false;     // conjugate_half: each leaf also stands for its conjugate, not visited
  // For sinks that only want maxima: fidelities[0] is the largest fidelity of the
  // whole subtree below the path (path and leaf numbers then mean nothing).
  bool subtree_best = false;
};

/// Where a fold search sends the states it reaches, and how it learns which nodes
/// to skip. Workers call it concurrently.
class LeafSink {
 public:
  virtual ~LeafSink() = default;
  /// The threshold for dimension k: a node whose bound (a fidelity) does not
  /// exceed it is skipped (see prune_threshold). Workers read it relaxed while the
  /// sink raises it.
  virtual const std::atomic<double>& threshold(int k) = 0;
  /// Takes the leaves of one path; the search has not compared them with the threshold.
  virtual void take(const LeafGroup& leaves) = 0;
  /// Whether the sink needs every state (a list of states) rather than the largest
  /// fidelity of each dimension. When not, the search may hand it a subtree's best
  /// (LeafGroup::subtree_best) and skip children identical to a sibling.
  virtual bool needs_every_state() const { return true; }
};

/// The canonical phase number (as for_each_canonical_state numbers them, below
/// canonical_phase_count(k, p)) of the leaf with last-fold choice number `leaf`
/// (c * modulus + a) of `group`: the state whose amplitudes are conj(w^f(x)) /
/// sqrt(p^k) on the subspace, or with `conjugate` the state w^f(x) / sqrt(p^k).
/// Throws nothing.
StateCount leaf_phase(int p, const LeafGroup& group, int leaf, bool conjugate = false);

/// The choices of the first fold of a block of dimension k, (c, b) numbered
/// c * p^(k-1) + b, by which the block can be split; 1 (no split) below k = 2.
std::uint64_t first_fold_choices(int k, int p);

/// A unit of work: the canonical subspaces [first_block, last_block) of dimension
/// k, each searched over the first-fold choices [first_choice, last_choice).
struct WorkItem {
  int k = 0;
  std::uint64_t first_block = 0;
  std::uint64_t last_block = 0;
  std::uint64_t first_choice = 0;
  std::uint64_t last_choice = 0;
};

/// The bytes one FoldSearch holds for n qudits of dimension p (its buffers at the
/// largest dimension k = n). Throws nothing.
std::uint64_t fold_search_bytes(int n, int p);

/// The branch and bound of one worker thread; it keeps its buffers across items.
class FoldSearch {
 public:
  /// `state` (p^n amplitudes), `sink` and `stop` must outlive the search; when
  /// `stop` is set, the search returns early. Assumes a valid search space, and a
  /// scope the target allows (fold_scope).
  FoldSearch(const StateVector& state, int n, int p, FoldScope scope, LeafSink& sink, const std::atomic<bool>& stop);
  ~FoldSearch();
  FoldSearch(const FoldSearch&) = delete;
  FoldSearch& operator=(const FoldSearch&) = delete;

  /// Searches every state of `item` (in the search's scope), with `subspaces`
  /// those of dimension item.k.
  void search(const CanonicalSubspaces& subspaces, const WorkItem& item);

  /// The number of leaves (states) evaluated so far.
  std::uint64_t leaves_evaluated() const;

  struct Impl;  // the buffers and kernels, in fold_search.cpp

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvex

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
#include <vector>

#include "core/canonical_states.hpp"

namespace corvex {

/// One fold from m variables to m - 1: the diagonal coefficient c (0 for p = 2),
/// the cross coefficients b with the m - 1 remaining variables (a base-p number,
/// the first remaining variable's digit most significant) and the linear one a
/// (quarter turns for p = 2).
struct FoldChoice {
  int c = 0;
  std::uint64_t b = 0;
  int a = 0;
};

/// The states at the end of one path of folds: every choice (c, a) of the last
/// fold, after the choices `path` of the earlier ones.
struct LeafGroup {
  int k = 0;                          // subspace dimension
  std::uint64_t block = 0;            // canonical subspace number (CanonicalSubspaces)
  const FoldChoice* path = nullptr;   // folds from k variables down to 2, k - 1 of them (none below k = 2)
  const double* fidelities = nullptr; // |<s|state>|^2 of leaf (c, a) at c * modulus + a; one leaf for k = 0
  int size = 0;                       // number of leaves
};

/// Where a fold search sends the states it reaches, and how it learns which nodes
/// to skip. Workers call it concurrently.
class LeafSink {
 public:
  virtual ~LeafSink() = default;
  /// The threshold for dimension k: a node whose bound (a fidelity) does not
  /// exceed it is skipped. Workers read it relaxed while the sink raises it.
  virtual const std::atomic<double>& threshold(int k) = 0;
  /// Takes the leaves of one path; the search has not compared them with the threshold.
  virtual void take(const LeafGroup& leaves) = 0;
};

/// The canonical phase number (as for_each_canonical_state numbers them, below
/// canonical_phase_count(k, p)) of leaf `leaf` of `group`: the state whose
/// amplitudes are conj(w^f(x)) / sqrt(p^k) on the subspace. Throws nothing.
std::uint64_t leaf_phase(int p, const LeafGroup& group, int leaf);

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

/// The branch and bound of one worker thread; it keeps its buffers across items.
class FoldSearch {
 public:
  /// `state` (p^n amplitudes), `sink` and `stop` must outlive the search; when
  /// `stop` is set, the search returns early. Assumes a valid search space.
  FoldSearch(const StateVector& state, int n, int p, LeafSink& sink, const std::atomic<bool>& stop);

  /// Searches every state of `item`, with `subspaces` those of dimension item.k.
  void search(const CanonicalSubspaces& subspaces, const WorkItem& item);

 private:
  struct Candidate {
    double bound;
    std::uint64_t linear;  // b, as a base-p number
    int constant;          // a (d for p = 2)
  };

  // Buffers of one fold from m variables to m - 1: the table T (2 * modulus entries
  // per x', the second half repeating the first so that each x' reads a window),
  // its magnitudes, the offsets b.x' of one b, the survivors and the folded child.
  struct FoldLevel {
    std::vector<Complex> table;
    std::vector<double> magnitudes;
    std::vector<int> offsets;
    std::vector<Candidate> candidates;
    std::vector<Complex> child;
    std::vector<double> sums;       // bound of each a for the current b
    std::vector<double> transform;  // p = 2: the two Walsh-Hadamard transforms
  };

  void search_block(const AffineSubspace& subspace, std::uint64_t block, std::uint64_t begin, std::uint64_t end);
  void prepare(int k);
  void gather(const AffineSubspace& subspace);
  bool may_beat(double magnitude) const;
  void take_leaves(int count);
  void build_table(const Complex* values, int m, std::int64_t c, bool with_magnitudes);
  void fill_offsets(int m, std::uint64_t linear);
  void bound_children(int m, std::uint64_t b_begin, std::uint64_t b_end);
  void bound_qubit_children(int m, std::uint64_t b_begin, std::uint64_t b_end);
  void search_node(int m, const Complex* values, std::uint64_t begin, std::uint64_t end);

  const StateVector& state_;
  const int n_, p_;
  const int modulus_;         // phases are powers of exp(2 pi i / modulus_)
  const int diagonal_count_;  // choices of c per fold
  const int linear_step_;     // s = a + linear_step_ * b.x'
  const std::vector<Complex> phases_;
  LeafSink& sink_;
  const std::atomic<bool>& stop_;
  std::vector<std::uint64_t> powers_;
  std::vector<std::int64_t> strides_;
  int k_ = 0;
  std::uint64_t block_ = 0;
  const std::atomic<double>* threshold_ = nullptr;
  double points_ = 1.0;
  std::vector<Complex> root_;
  std::vector<std::int64_t> point_, digits_;
  std::vector<FoldLevel> levels_;
  std::vector<FoldChoice> path_;  // the choices that led to the current node
  std::vector<double> leaves_;    // fidelities of the current leaf group
  AffineSubspace subspace_;       // the block being searched
};

}  // namespace corvex

// The fold search's driver: the depth-first walk over the folds of a block, and
// the search of a work item's blocks; also the sizes and choices the plans use.
#include "core/exhaustive/fold_search.hpp"

#include <algorithm>
#include <cmath>

#include "core/exhaustive/fold_kernel_attributes.hpp"
#include "core/exhaustive/fold_odd_kernels.hpp"
#include "core/exhaustive/fold_pruning.hpp"
#include "core/exhaustive/fold_qubit_kernels.hpp"
#include "core/exhaustive/fold_search_state.hpp"

namespace corvex {

FoldScope fold_scope(const StateVector& target, int p) {
  for (const Complex& amplitude : target) {
    if (amplitude.imag() != 0.0) return FoldScope::all;
  }
  return p == 2 ? FoldScope::real_qubit : FoldScope::conjugate_half;
}

std::uint64_t first_fold_choices(int k, int p) {
  if (k < 2) return 1;
  return static_cast<std::uint64_t>(p == 2 ? 1 : p) * *checked_power(static_cast<std::uint64_t>(p), k - 1);
}

StateCount leaf_phase(int p, const LeafGroup& group, int leaf, bool conjugate) {
  const int k = group.k;
  const int modulus = p == 2 ? 4 : p;
  const auto base = static_cast<std::uint64_t>(p);
  // The fold at depth l takes variable x_l with the choices (c, b, a); b's digit of
  // p^(k-1-t) is the cross coefficient of x_l x_t. The leaf's own choice is the last fold.
  std::vector<std::uint64_t> linear(static_cast<std::size_t>(k)), diagonal(static_cast<std::size_t>(k)),
      cross(static_cast<std::size_t>(k * (k - 1) / 2));
  for (int l = 0, pair = 0; l < k; ++l) {
    const FoldChoice choice = l + 1 < k ? group.path[l] : FoldChoice{leaf / modulus, 0, leaf % modulus};
    linear[l] = static_cast<std::uint64_t>(choice.a);
    diagonal[l] = static_cast<std::uint64_t>(choice.c);
    for (int t = l + 1; t < k; ++t, ++pair) cross[pair] = choice.b / *checked_power(base, k - 1 - t) % base;
  }
  // The search measured |sum_x w^E(x) P(x)|, the overlap with the state w^(-E(x)):
  // the canonical number holds the digits of -E (of E for the conjugate) in the
  // order decode_phase_index reads them, least significant first; it is built here
  // from the top down.
  const auto sign = [conjugate](std::uint64_t digit, std::uint64_t modulo) {
    return conjugate ? digit % modulo : (modulo - digit % modulo) % modulo;
  };
  StateCount number = 0;
  const auto append_less_significant = [&](const std::vector<std::uint64_t>& digits, std::uint64_t modulo) {
    for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) number = number * modulo + sign(*digit, modulo);
  };
  if (p == 2) {
    // Quarter turns (base 4) above the cross terms (base 2); the linear digits are 0.
    append_less_significant(linear, 4);
    append_less_significant(cross, 2);
  } else {
    append_less_significant(cross, base);
    append_less_significant(diagonal, base);
    append_less_significant(linear, base);
  }
  return number;
}

std::uint64_t fold_search_bytes(int n, int p) {
  // Mirrors the buffers of FoldSearch::Impl at k = n, the largest ones; candidate
  // lists are counted twice for their spare capacity.
  const double q = p;
  double bytes = 0;
  for (int m = 1; m <= n; ++m) {
    const double half = std::pow(q, m - 1);
    bytes += 16 * half * q;  // values
    if (m == 1) continue;
    if (p == 2) {
      bytes += 16 * half + 8 * half + 2 * 24 * 4 * half;  // transforms, signs, candidates
    } else {
      bytes += 24 * half * q * q + 8 * half * q + 4 * half + 2 * 24 * half * q;  // tables, sums, offsets, candidates
    }
  }
  const double points = std::pow(q, n);
  bytes += 24 * points + 4 * points * n;  // magnitudes, point indices, digits
  if (p > 2) bytes += 16 * q * q * (p <= fold_detail::kLargestTabulatedPrime ? q : 1) + 40 * q * q;  // coefficients, leaves, scratch
  return bytes >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(bytes);
}

namespace {

CORVEX_KERNEL_INLINE void take_leaves(Impl& s, int count) {
  s.leaves_evaluated += static_cast<std::uint64_t>(count);
  const bool real_leaves = s.real;
  const bool halved = s.scope == FoldScope::conjugate_half && s.k >= 2 &&
                      (s.path[0].c != 0 || s.path[0].b != 0 || s.path[0].a != 0);
  s.sink.take({s.k, s.block, s.path.data(), s.leaves.data(), count, real_leaves ? 2 : 1, halved});
}

CORVEX_KERNEL_INLINE void leaves_of(Impl& s, Level& level) {
  take_leaves(s, s.p == 2 ? qubit_leaves(s, level) : odd_leaves(s, level));
}

// Opens the node at level m over the first-fold choices [begin, end): the first c
// with candidates is searched for by next_choice. False when the node is settled
// at once (a small support, for a sink that wants only maxima).
CORVEX_KERNEL_INLINE bool open_node(Impl& s, int m, std::uint64_t begin, std::uint64_t end) {
  Level& level = s.levels[m];
  const std::uint64_t half = s.powers[m - 1];
  s.refresh_limit();
  const bool whole = m < s.k || (begin == 0 && end == first_fold_choices(m, s.p) && s.scope != FoldScope::conjugate_half);
  if (!s.every_state && whole) {
    const double best = small_support_best(s, level, m);
    if (best >= 0.0) {
      s.leaves[0] = best;
      s.leaves_evaluated += 1;
      s.sink.take({s.k, s.block, nullptr, s.leaves.data(), 1, 1, false, true});
      return false;
    }
  }
  level.begin = begin;
  level.end = end;
  level.candidates.clear();
  level.next = 0;
  level.c = static_cast<int>(begin / half) - 1;
  level.c_end = static_cast<int>(std::min<std::uint64_t>(s.diagonal_count, (end + half - 1) / half));
  if (s.p != 2) odd_table(s, level, m, true);
  return true;
}

// Moves the node at level m to its next diagonal choice c with candidates; false
// when there is none.
CORVEX_KERNEL_INLINE bool next_choice(Impl& s, int m) {
  Level& level = s.levels[m];
  const std::uint64_t half = s.powers[m - 1];
  while (++level.c < level.c_end) {
    const std::uint64_t first = static_cast<std::uint64_t>(level.c) * half;
    const std::uint64_t b_begin = std::max(level.begin, first) - first;
    const std::uint64_t b_end = std::min(level.end, first + half) - first;
    level.next = 0;
    if (s.p == 2 ? qubit_candidates(s, m, b_begin, b_end) : odd_candidates(s, m, level.c, b_begin, b_end)) return true;
  }
  level.candidates.clear();
  return false;
}

// Depth first over the folds of the block loaded at level k, restricted to the
// first-fold choices [begin, end), without recursion so that the whole search of
// a block is one function.
CORVEX_KERNEL_CLONES void search_block(Impl& s, std::uint64_t begin, std::uint64_t end) {
  const int k = s.k;
  Level& root = s.levels[k];
  if (k == 0) {
    s.leaves[0] = (root.re[0] * root.re[0] + root.im[0] * root.im[0]) / s.points;
    take_leaves(s, 1);
    return;
  }
  if (k == 1) {
    leaves_of(s, root);
    return;
  }
  int m = k;
  if (!open_node(s, m, begin, end)) return;
  for (;;) {
    if (s.stop.load(std::memory_order_relaxed)) return;
    Level& level = s.levels[m];
    if (level.next < level.candidates.size()) {
      const Impl::Candidate candidate = level.candidates[level.next++];
      s.refresh_limit();
      if (s.may_beat(candidate.bound)) {
        s.path[static_cast<std::size_t>(k - m)] = {level.c, candidate.b, candidate.a};
        if (s.p == 2) {
          qubit_child(s, m, candidate.b, candidate.a);
        } else {
          odd_child(s, m, level.c, candidate.b, candidate.a);
        }
        if (m == 2) {
          leaves_of(s, s.levels[1]);
        } else if (open_node(s, m - 1, 0, first_fold_choices(m - 1, s.p))) {
          --m;
        }
        continue;
      }
      if (level.sorted) level.next = level.candidates.size();  // the rest cannot beat it either
      continue;
    }
    if (next_choice(s, m)) continue;
    if (m == k) return;
    ++m;
  }
}

}  // namespace

FoldSearch::FoldSearch(const StateVector& state, int n, int p, FoldScope scope, LeafSink& sink,
                       const std::atomic<bool>& stop)
    : impl_(std::make_unique<Impl>(state, n, p, scope, sink, stop)) {}

FoldSearch::~FoldSearch() = default;

std::uint64_t FoldSearch::leaves_evaluated() const { return impl_->leaves_evaluated; }

void FoldSearch::search(const CanonicalSubspaces& subspaces, const WorkItem& item) {
  if (item.first_choice >= item.last_choice) return;  // below k = 2 the one choice is 0
  Impl& s = *impl_;
  s.prepare(item.k);
  const std::uint64_t shifts = subspaces.shift_count();
  for (std::uint64_t block = item.first_block; block < item.last_block;) {
    if (s.stop.load(std::memory_order_relaxed)) return;
    const std::uint64_t direction = block / shifts;
    if (s.direction_k != s.k || s.direction != direction) {
      subspaces.at(block, s.subspace);
      s.load_direction(s.subspace, direction);
    }
    const std::uint64_t end = std::min(item.last_block, (direction + 1) * shifts);
    if (s.p != 2) {
      for (; block < end; ++block) {
        s.block = block;
        if (s.gather(block % shifts)) search_block(s, item.first_choice, item.last_choice);
      }
      continue;
    }
    // The blocks of one direction: their bounds in one pass (the cosets split the
    // points), then the search of those that pass.
    const std::size_t count = s.powers[s.k];
    s.shift_sums.resize(end - block);
    for (std::uint64_t b = block; b < end; ++b) {
      const std::int64_t offset = s.qubit_shift_offset(b % shifts);
      double sum = 0.0;
      for (std::size_t x = 0; x < count; ++x) sum += s.magnitude[static_cast<std::size_t>(s.relative_index[x] ^ offset)];
      s.shift_sums[b - block] = sum;
    }
    for (std::uint64_t b = block; b < end; ++b) {
      s.refresh_limit();
      if (!s.may_beat(s.shift_sums[b - block])) continue;
      const std::int64_t offset = s.qubit_shift_offset(b % shifts);
      for (std::size_t x = 0; x < count; ++x) s.point_index[x] = s.relative_index[x] ^ offset;
      s.load_root();
      s.block = b;
      search_block(s, item.first_choice, item.last_choice);
    }
    block = end;
  }
}

}  // namespace corvex

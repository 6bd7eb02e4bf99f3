// The stabilizer states closest to a target, over all the work or over one slice.
#include "core/exhaustive/closest_states.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>

#include "core/exhaustive/first_bounds.hpp"
#include "core/exhaustive/fold_search_pool.hpp"
#include "core/exhaustive/search_driver.hpp"
#include "core/exhaustive/search_memory.hpp"
#include "core/exhaustive/search_slice.hpp"
#include "core/runtime/cpu_count.hpp"
#include "core/transforms/walsh_hadamard.hpp"

namespace corvex {

namespace {

// The best `count` leaves in closer_first order (a heap with the worst on top), and
// the pruning threshold they imply. Workers add leaves concurrently; a slice's
// bounds from elsewhere may raise the threshold meanwhile, so it only ever rises.
//
// For a real target the fold search visits fewer states (FoldScope), and the sink
// adds the others:
// - odd p: a leaf whose conjugate was skipped brings the conjugate, with the same
//   overlap (|<conj s|psi>| = |<s|psi>| for real psi);
// - p = 2: only real states are visited. A complex state s has a real and an
//   imaginary part on the two cosets of a linear function l on its support, s =
//   s0 + i s1, and |<s|psi>|^2 = ((r+.psi)^2 + (r-.psi)^2) / 2 for the real states
//   r+- = s0 +- s1. So an s at least as close as the threshold has a real partner
//   r+ or r- at least as close, which the search reaches; from each such real leaf
//   r the sink prices the 2 (2^k - 1) states r i^(+-parity(l.x)), l != 0 (those
//   with r as one of their two partners) and keeps those that qualify.
class BestListSink : public LeafSink {
 public:
  // `lower_bound`: an overlap the count-th best state is known to reach (0 if none).
  BestListSink(const StateVector& target, int n, int p, FoldScope scope, std::uint64_t count, double min_overlap,
               SearchState& search, double lower_bound = 0.0)
      : target_(target), n_(n), p_(p), scope_(scope), count_(count), min_overlap_(min_overlap), search_(search),
        threshold_(std::max(level_below(min_overlap), level_below(lower_bound))) {
    if (scope == FoldScope::real_qubit) {
      for (int k = 0; k <= n; ++k) subspaces_.emplace_back(n, p, k);
    }
  }

  const std::atomic<double>& threshold(int) override { return threshold_; }

  void take(const LeafGroup& leaves) override {
    for (int leaf = 0; leaf < leaves.size; ++leaf) {
      const double overlap = leaves.fidelities[leaf];
      if (!wanted(overlap)) continue;
      const int number = leaf * leaves.stride;
      offer({overlap, {leaves.k, leaves.block, leaf_phase(p_, leaves, number)}});
      if (leaves.conjugates_skipped) offer({overlap, {leaves.k, leaves.block, leaf_phase(p_, leaves, number, true)}});
      if (scope_ == FoldScope::real_qubit && leaves.k > 0) {
        offer_complex_partners({leaves.k, leaves.block, leaf_phase(p_, leaves, number)});
      }
    }
  }

  // The overlap the list reaches once full, else 0.
  double reached() {
    const std::lock_guard lock(mutex_);
    return best_.size() == count_ ? best_.front().value : 0.0;
  }

  // Prunes below `bound`, an overlap that count states found elsewhere reach.
  void raise_threshold(double bound) { raise_to(threshold_, level_below(bound)); }

  std::vector<ClosestState> sorted() {
    std::sort(best_.begin(), best_.end(), closer_first);
    return best_;
  }

 private:
  // The threshold that keeps every overlap of at least `level`: nodes must exceed it.
  static double level_below(double level) { return level > 0 ? prune_threshold(level) : -1.0; }

  bool wanted(double overlap) const {
    return overlap > threshold_.load(std::memory_order_relaxed) && overlap >= min_overlap_;
  }

  // Adds `state` to the list if it belongs there and is not in it yet (a complex
  // state comes from both of its real partners).
  void offer(const ClosestState& state) {
    if (!wanted(state.value)) return;
    const std::lock_guard lock(mutex_);
    if (listed_.count(state.id)) return;
    if (best_.size() == count_) {
      if (!closer_first(state, best_.front())) return;
      std::pop_heap(best_.begin(), best_.end(), closer_first);
      listed_.erase(best_.back().id);
      best_.back() = state;
    } else {
      best_.push_back(state);
    }
    listed_.insert(state.id);
    std::push_heap(best_.begin(), best_.end(), closer_first);
    raise_to(search_.best_fidelity, state.value);
    if (best_.size() == count_) {
      raise_to(threshold_, level_below(best_.front().value));
    }
  }

  // The complex states that have the real state `real` as a partner.
  void offer_complex_partners(const CanonicalStateId& real) {
    const int k = real.k;
    const std::size_t points = std::size_t{1} << k;
    AffineSubspace subspace;
    subspaces_[static_cast<std::size_t>(k)].at(real.block, subspace);
    PhaseBuffers buffers;
    decode_phase_index(canonical_phase_index(real.phase, k, 2), 2, phase_layout(k, 2), buffers);
    // v(x) = r(x) psi(x) sqrt(2^k) at the points in order (x_0 the most significant bit).
    std::vector<double> v(points), w(points);
    std::size_t m = 0;
    for_each_point(n_, 2, subspace, buffers.point, [&](std::size_t index, const std::vector<std::int64_t>&) {
      v[m++] = (phase_entry(2, buffers) == 0 ? 1.0 : -1.0) * target_[index].real();
    });
    // W(l) = sum_x (-1)^(l.x) v(x) screens the partners: (W(0)^2 + W(l)^2) / 2^(k+1).
    w = v;
    walsh_hadamard_in_place(w.data(), k);
    const double scale = 1.0 / static_cast<double>(std::size_t{2} << k);
    for (std::size_t l_bits = 1; l_bits < points; ++l_bits) {
      if (!wanted((w[0] * w[0] + w[l_bits] * w[l_bits]) * scale * (1 + 1e-12))) continue;
      // The overlap from the two cosets' sums, in the points' order, so that both
      // partners give the same number.
      double sums[2] = {0.0, 0.0};
      for (std::size_t x = 0; x < points; ++x) sums[__builtin_popcountll(l_bits & x) & 1] += v[x];
      const double overlap = (sums[0] * sums[0] + sums[1] * sums[1]) / static_cast<double>(points);
      // Bit k - 1 - i of the point number is x_i.
      std::uint64_t l = 0;
      for (int i = 0; i < k; ++i) l |= ((l_bits >> (k - 1 - i)) & 1) << i;
      for (const int turn : {1, -1}) offer({overlap, {k, real.block, qubit_phase_turned(real.phase, k, l, turn)}});
    }
  }

  const StateVector& target_;
  const int n_, p_;
  const FoldScope scope_;
  const std::uint64_t count_;
  const double min_overlap_;
  SearchState& search_;
  std::vector<CanonicalSubspaces> subspaces_;  // real_qubit: each dimension's, to price partners
  std::atomic<double> threshold_;
  std::mutex mutex_;
  std::vector<ClosestState> best_;
  std::set<CanonicalStateId> listed_;
};

// Checks an overlap that count states are said to reach: finite and nonnegative.
void require_overlap_bound(double bound, const char* name) {
  if (!std::isfinite(bound) || bound < 0.0) {
    throw std::invalid_argument(std::string(name) + " must be finite and nonnegative, got " + std::to_string(bound) +
                                ".");
  }
}

}  // namespace

bool closer_first(const ClosestState& a, const ClosestState& b) {
  if (a.value != b.value) return a.value > b.value;
  return a.id < b.id;
}

std::uint64_t stabilizer_state_count(int n, int p) {
  std::uint64_t count = 0;
  const auto length = checked_power(static_cast<std::uint64_t>(p), n);
  if (!length) return UINT64_MAX;
  count = *length;
  for (int k = 1; k <= n; ++k) {
    const auto points = checked_power(static_cast<std::uint64_t>(p), k);
    if (!points || *points == UINT64_MAX || __builtin_mul_overflow(count, *points + 1, &count)) return UINT64_MAX;
  }
  return count;
}

void require_closest_states_arguments(const StateVector& target, int n, int p, std::int64_t count,
                                      double min_overlap, int threads) {
  require_search_space(target, n, p);  // finite amplitudes included
  states_per_dimension(n, p);
  if (count < 1) throw std::invalid_argument("count must be at least 1, got " + std::to_string(count) + ".");
  if (std::isnan(min_overlap)) throw std::invalid_argument("min_overlap must be a number, got nan.");
  const std::uint64_t rows = std::min(static_cast<std::uint64_t>(count), stabilizer_state_count(n, p));
  if (rows > kMaxResultAmplitudes / target.size()) {
    throw std::invalid_argument("count=" + std::to_string(count) + " rows of " + std::to_string(target.size()) +
                                " amplitudes exceed the 2 ** 27 amplitudes a result may hold.");
  }
  require_search_memory(n, p, resolve_thread_count(threads), rows * target.size() * sizeof(Complex));
}

ClosestStatesResult closest_stabilizer_states(const StateVector& target, int n, int p, std::int64_t count,
                                              double min_overlap, const InterruptCheck& interrupted,
                                              const ProgressCallback& progress, int threads, bool first_bound) {
  const int workers = resolve_thread_count(threads);
  require_closest_states_arguments(target, n, p, count, min_overlap, workers);
  const std::vector<StateCount> states = states_per_dimension(n, p);
  StateCount total = 0;
  for (const StateCount count : states) total += count;
  SearchState search(n);
  const FoldScope scope = fold_scope(target, p);
  const std::uint64_t rows = std::min(static_cast<std::uint64_t>(count), stabilizer_state_count(n, p));
  const double lower_bound = first_bound && count <= kFirstBoundLargestCount
                                 ? first_bound_for_count(first_bounds(target, n, p), rows)
                                 : 0.0;
  BestListSink sink(target, n, p, scope, rows, min_overlap, search, lower_bound);
  const auto start = ProgressReporter::Clock::now();
  {
    const ProgressReporter reporter(search, start, total);
    FoldSearchPool pool(target, n, p, scope, sink, search);
    pool.search(workers, interrupted, [](int) {}, progress);
  }
  ClosestStatesResult result;
  result.states = sink.sorted();
  result.total_states = total;
  result.elapsed_seconds = std::chrono::duration<double>(ProgressReporter::Clock::now() - start).count();
  return result;
}

ClosestSlice closest_states_in_slice(const StateVector& target, int n, int p, const WorkItem& slice,
                                     std::int64_t count, double min_overlap, double lower_bound,
                                     const InterruptCheck& interrupted, const BoundExchange& exchange) {
  require_closest_states_arguments(target, n, p, count, min_overlap);
  require_slice(n, p, slice);
  require_overlap_bound(lower_bound, "lower_bound");
  const auto start = std::chrono::steady_clock::now();
  SearchState search(n);
  const FoldScope scope = fold_scope(target, p);
  BestListSink sink(target, n, p, scope, std::min(static_cast<std::uint64_t>(count), stabilizer_state_count(n, p)),
                    min_overlap, search, lower_bound);
  std::function<void()> exchange_bounds;
  if (exchange) {
    exchange_bounds = [&] {
      const std::vector<double> outside = exchange({sink.reached()});
      if (outside.size() != 1) {
        throw std::invalid_argument("the exchange must return one bound, got " + std::to_string(outside.size()) +
                                    " values.");
      }
      require_overlap_bound(outside[0], "the exchanged bound");
      sink.raise_threshold(outside[0]);
    };
  }
  ClosestSlice result;
  result.cpu_seconds = search_slice_states(target, n, p, scope, sink, slice, interrupted, exchange_bounds).cpu_seconds;
  result.states = sink.sorted();
  result.states_covered = slice_state_count(n, p, slice);
  result.elapsed_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace corvex

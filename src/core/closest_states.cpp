#include "core/closest_states.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>

#include "core/search_driver.hpp"
#include "core/search_pool.hpp"

namespace corvex {

namespace {

// A node whose bound lies below the pruning level by no more than this relative
// margin is still searched: the bound and a leaf's overlap are summed in different
// orders, and a leaf that ties the level within rounding must be reached whatever
// was found first.
constexpr double kTieMargin = 1e-9;

// The best `count` leaves in closer_first order (a heap with the worst on top), and
// the pruning threshold they imply. Workers add leaves concurrently.
class BestListSink : public LeafSink {
 public:
  BestListSink(int p, std::uint64_t count, double min_overlap, SearchState& search)
      : p_(p), count_(count), min_overlap_(min_overlap), search_(search) {
    threshold_ = level_below(min_overlap);
  }

  const std::atomic<double>& threshold(int) override { return threshold_; }

  void take(const LeafGroup& leaves) override {
    for (int leaf = 0; leaf < leaves.size; ++leaf) {
      const double overlap = leaves.fidelities[leaf];
      if (!(overlap > threshold_.load(std::memory_order_relaxed)) || overlap < min_overlap_) continue;
      const ClosestState state{overlap, {leaves.k, leaves.block, leaf_phase(p_, leaves, leaf)}};
      const std::lock_guard lock(mutex_);
      if (best_.size() == count_) {
        if (!closer_first(state, best_.front())) continue;
        std::pop_heap(best_.begin(), best_.end(), closer_first);
        best_.back() = state;
      } else {
        best_.push_back(state);
      }
      std::push_heap(best_.begin(), best_.end(), closer_first);
      raise_to(search_.best_fidelity, overlap);
      if (best_.size() == count_) {
        threshold_.store(std::max(level_below(best_.front().overlap), level_below(min_overlap_)));
      }
    }
  }

  std::vector<ClosestState> sorted() {
    std::sort(best_.begin(), best_.end(), closer_first);
    return best_;
  }

 private:
  // The threshold that keeps every overlap of at least `level`: nodes must exceed it.
  static double level_below(double level) { return level > 0 ? level * (1.0 - kTieMargin) : -1.0; }

  const int p_;
  const std::uint64_t count_;
  const double min_overlap_;
  SearchState& search_;
  std::atomic<double> threshold_;
  std::mutex mutex_;
  std::vector<ClosestState> best_;
};

}  // namespace

bool closer_first(const ClosestState& a, const ClosestState& b) {
  if (a.overlap != b.overlap) return a.overlap > b.overlap;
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
                                      double min_overlap) {
  require_search_space(target, n, p);  // finite amplitudes included
  states_per_dimension(n, p);
  if (count < 1) throw std::invalid_argument("count must be at least 1, got " + std::to_string(count) + ".");
  if (std::isnan(min_overlap)) throw std::invalid_argument("min_overlap must be a number, got nan.");
  const std::uint64_t rows = std::min(static_cast<std::uint64_t>(count), stabilizer_state_count(n, p));
  if (rows > kMaxResultAmplitudes / target.size()) {
    throw std::invalid_argument("count=" + std::to_string(count) + " rows of " + std::to_string(target.size()) +
                                " amplitudes exceed the 2 ** 27 amplitudes a result may hold.");
  }
}

ClosestStatesResult closest_stabilizer_states(const StateVector& target, int n, int p, std::int64_t count,
                                              double min_overlap, const InterruptCheck& interrupted) {
  require_closest_states_arguments(target, n, p, count, min_overlap);
  const std::vector<std::int64_t> states = states_per_dimension(n, p);
  const std::int64_t total = std::accumulate(states.begin(), states.end(), std::int64_t{0});
  SearchState search(n);
  BestListSink sink(p, std::min(static_cast<std::uint64_t>(count), stabilizer_state_count(n, p)), min_overlap,
                    search);
  const auto start = ProgressReporter::Clock::now();
  {
    const ProgressReporter reporter(search, start, total);
    FoldSearchPool pool(target, n, p, sink, search.states_checked);
    pool.start(search_thread_count());
    for (int k = 0; k <= n; ++k) pool.search_dimension(k, states[k], interrupted);
  }
  ClosestStatesResult result;
  result.states = sink.sorted();
  result.total_states = search.states_checked.load();
  result.elapsed_seconds = std::chrono::duration<double>(ProgressReporter::Clock::now() - start).count();
  return result;
}

}  // namespace corvex

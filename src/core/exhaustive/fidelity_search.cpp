// The largest fidelity of a state with every stabilizer state, per dimension, and
// the same over one slice of the work.
#include "core/exhaustive/fidelity_search.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "core/exhaustive/first_bounds.hpp"
#include "core/exhaustive/fold_search_pool.hpp"
#include "core/exhaustive/search_memory.hpp"
#include "core/runtime/cpu_count.hpp"
#include "core/exhaustive/search_slice.hpp"

namespace corvex {

namespace {

// The largest fidelity per dimension: prunes just below the best of the leaf's
// dimension found so far (prune_threshold; at 0 only the nodes of fidelity 0,
// which cannot raise it), and prints a "New best" line whenever the overall
// maximum rises. Every leaf within rounding of a maximum is reached, so the maxima
// are the same on every run. A slice starts pruning at the lower bounds found
// elsewhere, raises its pruning with those that arrive while it runs, and leaves
// the "New best" lines to its caller.
class BestFidelitySink : public LeafSink {
 public:
  explicit BestFidelitySink(SearchState& search, const std::vector<double>& lower_bounds = {}, bool announce = true)
      : search_(search), thresholds_(search.best_fidelity_per_k.size()), announce_(announce) {
    for (std::size_t k = 0; k < thresholds_.size(); ++k) {
      thresholds_[k] = lower_bounds.empty() ? 0.0 : prune_threshold(lower_bounds[k]);
    }
  }

  const std::atomic<double>& threshold(int k) override { return thresholds_[static_cast<std::size_t>(k)]; }

  // Prunes from `bounds` (per k) where they are above what this search has found.
  void raise_thresholds(const std::vector<double>& bounds) {
    for (std::size_t k = 0; k < thresholds_.size(); ++k) raise_to(thresholds_[k], prune_threshold(bounds[k]));
  }

  bool needs_every_state() const override { return false; }

  void take(const LeafGroup& leaves) override {
    const double best = *std::max_element(leaves.fidelities, leaves.fidelities + leaves.size);
    const auto k = static_cast<std::size_t>(leaves.k);
    if (raise_to(search_.best_fidelity_per_k[k], best)) raise_to(thresholds_[k], prune_threshold(best));
    if (raise_to(search_.best_fidelity, best) && announce_) write_new_best_line(search_, best, leaves.k);
  }

 private:
  SearchState& search_;
  std::vector<std::atomic<double>> thresholds_;
  const bool announce_;
};

}  // namespace

void require_fidelity_search(std::size_t length, int n, int p, std::uint64_t extra_bytes, int threads) {
  require_search_space(length, n, p);
  states_per_dimension(n, p);
  require_search_memory(n, p, resolve_thread_count(threads), extra_bytes);
}

FidelitySearchResult max_stabilizer_fidelity(const StateVector& state, int n, int p,
                                             const InterruptCheck& interrupted,
                                             const ProgressCallback& progress, int threads, bool first_bound) {
  const int workers = resolve_thread_count(threads);
  require_fidelity_search(state.size(), n, p, 0, workers);
  require_search_space(state, n, p);  // finite amplitudes
  const std::vector<StateCount> states = states_per_dimension(n, p);
  SearchState search(n);
  BestFidelitySink sink(search, first_bound ? first_bounds(state, n, p).per_dimension : std::vector<double>{});
  FoldSearchPool pool(state, n, p, fold_scope(state, p), sink, search);
  return drive_search(n, p, workers, states, search, [&](const DimensionDone& dimension_done) {
    pool.search(workers, interrupted, dimension_done, progress);
  });
}

void require_lower_bounds(const std::vector<double>& lower_bounds, int n, const char* name) {
  if (lower_bounds.size() != static_cast<std::size_t>(n) + 1) {
    throw std::invalid_argument(std::string(name) + " must hold n + 1 = " + std::to_string(n + 1) + " values, got " +
                                std::to_string(lower_bounds.size()) + ".");
  }
  for (const double bound : lower_bounds) {
    if (!std::isfinite(bound) || bound < 0.0) {
      throw std::invalid_argument(std::string(name) + " must be finite and nonnegative, got " +
                                  std::to_string(bound) + ".");
    }
  }
}

SliceMaxima max_fidelity_in_slice(const StateVector& state, int n, int p, const WorkItem& slice,
                                  const std::vector<double>& lower_bounds, const InterruptCheck& interrupted,
                                  const BoundExchange& exchange) {
  require_fidelity_search(state.size(), n, p);
  require_search_space(state, n, p);  // finite amplitudes
  require_slice(n, p, slice);
  require_lower_bounds(lower_bounds, n);
  const auto start = std::chrono::steady_clock::now();
  SearchState search(n);
  BestFidelitySink sink(search, lower_bounds, false);
  std::function<void()> exchange_bounds;
  if (exchange) {
    exchange_bounds = [&] {
      std::vector<double> own;
      for (const auto& best : search.best_fidelity_per_k) own.push_back(best.load());
      const std::vector<double> outside = exchange(own);
      require_lower_bounds(outside, n, "the exchanged bounds");
      sink.raise_thresholds(outside);
    };
  }
  SliceMaxima result;
  const SliceWork work =
      search_slice_states(state, n, p, fold_scope(state, p), sink, slice, interrupted, exchange_bounds);
  result.leaves_evaluated = work.leaves_evaluated;
  result.cpu_seconds = work.cpu_seconds;
  for (const auto& best : search.best_fidelity_per_k) result.f_max_per_k.push_back(best.load());
  result.states = slice_state_count(n, p, slice);
  result.elapsed_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace corvex

#include "core/fidelity_search.hpp"

#include <algorithm>

#include "core/search_pool.hpp"

namespace corvex {

namespace {

// The largest fidelity per dimension: prunes just below the best of the leaf's
// dimension found so far (prune_threshold; at 0 only the nodes of fidelity 0,
// which cannot raise it), and prints a "New best" line whenever the overall
// maximum rises. Every leaf within rounding of a maximum is reached, so the maxima
// are the same on every run.
class BestFidelitySink : public LeafSink {
 public:
  explicit BestFidelitySink(SearchState& search)
      : search_(search), thresholds_(search.best_fidelity_per_k.size()) {
    for (auto& threshold : thresholds_) threshold = 0.0;
  }

  const std::atomic<double>& threshold(int k) override { return thresholds_[static_cast<std::size_t>(k)]; }

  bool needs_every_state() const override { return false; }

  void take(const LeafGroup& leaves) override {
    const double best = *std::max_element(leaves.fidelities, leaves.fidelities + leaves.size);
    const auto k = static_cast<std::size_t>(leaves.k);
    if (raise_to(search_.best_fidelity_per_k[k], best)) raise_to(thresholds_[k], prune_threshold(best));
    if (raise_to(search_.best_fidelity, best)) write_new_best_line(search_, best, leaves.k);
  }

 private:
  SearchState& search_;
  std::vector<std::atomic<double>> thresholds_;
};

}  // namespace

void require_fidelity_search(std::size_t length, int n, int p, std::uint64_t extra_bytes) {
  require_search_space(length, n, p);
  states_per_dimension(n, p);
  require_search_memory(n, p, search_thread_count(), extra_bytes);
}

FidelitySearchResult max_stabilizer_fidelity(const StateVector& state, int n, int p,
                                             const InterruptCheck& interrupted,
                                             const ProgressCallback& progress) {
  require_fidelity_search(state.size(), n, p);
  require_search_space(state, n, p);  // finite amplitudes
  const std::vector<StateCount> states = states_per_dimension(n, p);
  const int threads = search_thread_count();
  SearchState search(n);
  BestFidelitySink sink(search);
  FoldSearchPool pool(state, n, p, fold_scope(state, p), sink, search);
  pool.start(threads);
  return drive_search(n, p, threads, states, search,
                      [&](const DimensionDone& dimension_done) { pool.search(interrupted, dimension_done, progress); });
}

}  // namespace corvex

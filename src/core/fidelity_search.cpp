#include "core/fidelity_search.hpp"

#include <algorithm>

#include "core/search_pool.hpp"

namespace corvex {

namespace {

// The largest fidelity per dimension: prunes at the best of the leaf's dimension
// found so far, and prints a "New best" line whenever the overall maximum rises.
class BestFidelitySink : public LeafSink {
 public:
  explicit BestFidelitySink(SearchState& search) : search_(search) {}

  const std::atomic<double>& threshold(int k) override {
    return search_.best_fidelity_per_k[static_cast<std::size_t>(k)];
  }

  void take(const LeafGroup& leaves) override {
    const double best = *std::max_element(leaves.fidelities, leaves.fidelities + leaves.size);
    raise_to(search_.best_fidelity_per_k[static_cast<std::size_t>(leaves.k)], best);
    if (raise_to(search_.best_fidelity, best)) write_new_best_line(search_, best, leaves.k);
  }

 private:
  SearchState& search_;
};

}  // namespace

FidelitySearchResult max_stabilizer_fidelity(const StateVector& state, int n, int p,
                                             const InterruptCheck& interrupted) {
  require_search_space(state, n, p);
  const std::vector<std::int64_t> states = states_per_dimension(n, p);
  const int threads = search_thread_count();
  SearchState search(n);
  BestFidelitySink sink(search);
  FoldSearchPool pool(state, n, p, sink, search.states_checked);
  pool.start(threads);
  return drive_search(n, p, threads, states, search,
                      [&](int k) { pool.search_dimension(k, states[k], interrupted); });
}

}  // namespace corvex

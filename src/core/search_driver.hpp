// What the exhaustive searches share around their enumeration: the counters and
// maxima their threads raise, the log lines (header, total, "New best", per-k,
// progress, summary) and the result record.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <thread>
#include <vector>

#include "core/state_ops.hpp"

namespace corvex {

/// Outcome of max_stabilizer_fidelity.
struct FidelitySearchResult {
  double f_max = 0.0;                      // best fidelity over all k
  std::int32_t extent_lb = 0;              // ceil(1 / f_max) if f_max > 1e-15, else 0 (see extent_bound)
  std::vector<double> f_max_per_k;         // best fidelity per subspace dimension k = 0..n
  std::vector<std::int64_t> states_per_k;  // parameterisations checked per k
  std::int64_t total_states = 0;           // parameterisations checked in all
  double elapsed_seconds = 0.0;            // wall time of the enumeration
};

/// Shared by the driver, its workers and the progress reporter for one search.
struct SearchState {
  explicit SearchState(int n) : best_fidelity_per_k(static_cast<std::size_t>(n) + 1) {}
  std::atomic<double> best_fidelity{0.0};
  std::vector<std::atomic<double>> best_fidelity_per_k;
  std::atomic<std::int64_t> states_checked{0};
  std::mutex output_mutex;
};

/// The number of worker threads of a search: the hardware thread count, or 4 when
/// the platform does not report one.
int search_thread_count();

/// ceil(1 / f) as a 32-bit int, clamped to the largest one when it does not fit.
/// A quotient less than a relative 1e-9 above an integer m counts as m: F = 1/m
/// computed with rounding error must not overstate this lower bound on the extent
/// (a stabilizer state would otherwise get 2).
std::int32_t extent_bound(double fidelity);

/// Raises `slot` to `value` if larger; true when this call's exchange stored it.
bool raise_to(std::atomic<double>& slot, double value);

/// Writes "  New best F=... (k=...) => chi>=..." under the search's output mutex.
void write_new_best_line(SearchState& search, double fidelity, int k);

/// Writes one progress line of a search that has checked `checked` of `total`
/// states in `elapsed_seconds` with best fidelity `best_fidelity`: percentage,
/// counts, rate, estimated time left, best F. Values too large for 64-bit integers
/// are clamped. Throws nothing of its own.
void write_progress_line(std::ostream& out, std::int64_t checked, std::int64_t total, double elapsed_seconds,
                         double best_fidelity);

/// Prints a progress line to std::cerr every 5 seconds while alive, if the search
/// counts more than 1000000 states. The destructor wakes and joins the thread at
/// once, so the search's elapsed time does not include a pending sleep.
class ProgressReporter {
 public:
  using Clock = std::chrono::steady_clock;
  ProgressReporter(SearchState& search, Clock::time_point start, std::int64_t total);
  ProgressReporter(const ProgressReporter&) = delete;
  ProgressReporter& operator=(const ProgressReporter&) = delete;
  ~ProgressReporter();

 private:
  void run();

  SearchState& search_;
  Clock::time_point start_;
  std::int64_t total_;
  std::mutex done_mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

/// The part of a maximum search that both enumerations share: the header and total
/// lines, the progress reporter, search_dimension(k) for k = 0..n each followed by
/// its per-k line, and the summary. `states` holds N_k; search_dimension(k) must
/// add exactly N_k to search.states_checked. Exceptions of search_dimension
/// propagate once the reporter has been joined.
FidelitySearchResult drive_search(int n, int p, int threads, const std::vector<std::int64_t>& states,
                                  SearchState& search, const std::function<void(int k)>& search_dimension);

}  // namespace corvex

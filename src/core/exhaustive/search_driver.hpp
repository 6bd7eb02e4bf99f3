// What the exhaustive searches share around their enumeration: the counters and
// maxima their threads raise, the log lines (header, total, "New best", per-k,
// progress, summary) and the result record.
#pragma once

#include <atomic>
#include <mutex>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <vector>

#include "core/exhaustive/stabilizer_parameters.hpp"
#include "core/base/base.hpp"
#include "core/runtime/interrupt.hpp"
#include "core/runtime/worker_pool.hpp"

namespace corvex {

/// Outcome of max_stabilizer_fidelity.
struct FidelitySearchResult {
  double f_max = 0.0;                     // best fidelity over all k
  std::int32_t extent_lb = 0;             // ceil(1 / f_max) if f_max > 1e-15, else 0 (see extent_bound)
  std::vector<double> f_max_per_k;        // best fidelity per subspace dimension k = 0..n
  std::vector<StateCount> states_per_k;   // parameterisations checked per k
  StateCount total_states = 0;            // parameterisations checked in all
  double elapsed_seconds = 0.0;           // wall time of the enumeration
  std::uint64_t leaves_evaluated = 0;     // states whose fidelity was computed (the rest were pruned)
};

/// Shared by the driver, its workers and the progress reporter for one search.
struct SearchState {
  explicit SearchState(int n) : best_fidelity_per_k(static_cast<std::size_t>(n) + 1) {}
  std::atomic<double> best_fidelity{0.0};
  std::vector<std::atomic<double>> best_fidelity_per_k;
  // Progress: the cost of the work done, out of the estimated cost of all of it
  // (both in the same units, raised as the work goes on).
  std::atomic<double> work_done{0.0};
  std::atomic<double> work_total{1.0};
  std::atomic<std::uint64_t> leaves_evaluated{0};
  // Held while a "New best" line is written, so that the lines rise in order.
  std::mutex new_best_line;
};

/// ceil(1 / f) as a 32-bit int, clamped to the largest one when it does not fit.
/// A quotient less than a relative 1e-9 above an integer m counts as m: F = 1/m
/// computed with rounding error must not overstate this lower bound on the extent
/// (a stabilizer state would otherwise get 2).
std::int32_t extent_bound(double fidelity);

/// Raises `slot` to `value` if larger; true when this call's exchange stored it.
bool raise_to(std::atomic<double>& slot, double value);

/// Writes "  New best F=... (k=...) => F_max>=..." to the log (write_log), for a
/// `fidelity` the caller has just raised search.best_fidelity to, unless another
/// thread has raised it further since: so the lines of a search rise in order, never
/// one below a best already written. A state of fidelity F bounds only the largest
/// fidelity, not the rank or the extent, until the search is done.
void write_new_best_line(SearchState& search, double fidelity, int k);

/// Writes one progress line of a search that has checked `checked` of `total`
/// parameterisations in `elapsed_seconds` with best fidelity `best_fidelity`: percentage,
/// counts, rate, estimated time left, best F. A rate or time left too large for
/// 64-bit integers is clamped. Throws nothing of its own.
void write_progress_line(std::ostream& out, StateCount checked, StateCount total, double elapsed_seconds,
                         double best_fidelity);

/// The share of the estimated work done, search.work_done / search.work_total,
/// clamped into [0, 1]. Throws nothing.
double work_share(const SearchState& search);

/// The states a progress line reports as checked: `total` times work_share, since
/// the searches skip most states and the time a state costs differs widely between
/// dimensions.
StateCount states_done(const SearchState& search, StateCount total);

/// Writes a progress line to the log every 5 seconds while alive, if the search
/// counts more than 1000000 states. The destructor wakes and joins the thread at
/// once, so the search's elapsed time does not include a pending sleep.
class ProgressReporter {
 public:
  using Clock = std::chrono::steady_clock;
  ProgressReporter(SearchState& search, Clock::time_point start, StateCount total);
  ProgressReporter(const ProgressReporter&) = delete;
  ProgressReporter& operator=(const ProgressReporter&) = delete;

 private:
  SearchState& search_;
  Clock::time_point start_;
  StateCount total_;
  WorkerPool printer_;  // last: its destructor wakes and joins the printing thread first
};

/// Called by an enumeration for k = 0..n in order, each once every state of
/// dimension k has been searched.
using DimensionDone = std::function<void(int k)>;

/// The part of a maximum search that both enumerations share: the header and total
/// lines, the progress reporter, the enumeration, which calls its DimensionDone for
/// each k (printing the per-k line with N_k = states[k]), and the summary.
/// Exceptions of the enumeration propagate once the reporter has been joined.
FidelitySearchResult drive_search(int n, int p, int threads, const std::vector<StateCount>& states,
                                  SearchState& search,
                                  const std::function<void(const DimensionDone&)>& enumerate);

}  // namespace corvex

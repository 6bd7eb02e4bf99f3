// What the exhaustive searches share around their enumeration: counters, log
// lines, the progress printer and the result record.
#include "core/exhaustive/search_driver.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <sstream>
#include <string>

#include "core/runtime/log_sink.hpp"

namespace corvex {

namespace {

using Clock = ProgressReporter::Clock;

// The reporter's constructor compares the state count with this, so a search of exactly 1000000
// states still starts no printing thread.
constexpr StateCount progress_threshold = 1000000;
constexpr auto progress_interval = std::chrono::milliseconds(5000);

// Truncates toward zero, clamped into the 64-bit range (NaN gives 0).
std::int64_t truncate_to_int64(double value) {
  // 2^63 is exact as a double, while INT64_MAX would round up to it. The upper test is therefore
  // >=, and the lower one a strict <, since -2^63 itself fits the type; converting a value outside
  // the range is undefined.
  constexpr double two_to_63 = 9223372036854775808.0;
  if (std::isnan(value)) return 0;
  if (value >= two_to_63) return INT64_MAX;
  if (value < -two_to_63) return INT64_MIN;
  return static_cast<std::int64_t>(value);
}

// Truncates a nonnegative value toward zero, clamped into the 128-bit count range
// (NaN and negatives give 0): a rate of states above 2^63 per second, as 10 qubits
// reach, is printed exactly rather than clamped.
StateCount truncate_to_count(double value) {
  constexpr double two_to_128 = 340282366920938463463374607431768211456.0;
  // Written as a negated comparison so that NaN, which compares false with everything, takes this
  // exit too.
  if (!(value > 0)) return 0;
  if (value >= two_to_128) return ~StateCount{0};
  return static_cast<StateCount>(value);
}

// 1 / fidelity with six significant digits, rounded down: the bound xi >= 1/F_max
// must not be overstated by the rounding of its printing. A printed value less than
// a relative 1e-9 above the quotient counts as below it, as in extent_bound, so that
// F = 1/m computed with rounding error still prints m.
std::string extent_lower_bound_text(double fidelity) {
  if (!(fidelity > 1e-15)) return "0";
  const double quotient = 1.0 / fidelity;
  const double unit = std::pow(10.0, std::floor(std::log10(quotient)) - 5);
  for (double shown = quotient;; shown -= unit / 2) {
    std::ostringstream text;
    text << shown;
    if (std::stod(text.str()) <= quotient * (1 + 1e-9)) return text.str();
  }
}

}  // namespace

// A fidelity of 0 gives an infinite quotient, which ends at the clamp to INT32_MAX. drive_search
// avoids that case by its own threshold before calling.
std::int32_t extent_bound(double fidelity) {
  // Scaling the quotient down by 1 - 1e-9 instead would lower quotients above 1e9 by
  // a whole unit or more.
  const double quotient = 1.0 / fidelity;
  const double below = std::floor(quotient);
  // The tolerance is relative to the integer below: 3.000000001 exceeds 3 by 1e-9, within 3e-9,
  // and gives 3, while 2.5 gives 3 by rounding up. A quotient just under 1, from a fidelity
  // rounded above 1, has 0 below it and is rounded up to 1.
  const double bound = quotient - below <= 1e-9 * below ? below : std::ceil(quotient);
  // The negated test also catches NaN, so no value outside the int range reaches the cast.
  if (!(bound < static_cast<double>(INT32_MAX))) return INT32_MAX;
  return static_cast<std::int32_t>(bound);
}

bool raise_to(std::atomic<double>& slot, double value) {
  double current = slot.load();
  // A failed exchange reloads `current`, so the loop retries only while `value` is still larger;
  // this also covers the spurious failures the weak form allows. Of several threads offering the
  // same new maximum, one gets true and the others stop at the equal value.
  while (value > current) {
    if (slot.compare_exchange_weak(current, value)) return true;
  }
  return false;
}

void write_new_best_line(SearchState& search, double fidelity, int k) {
  const std::lock_guard<std::mutex> hold(search.new_best_line);
  if (search.best_fidelity.load() != fidelity) return;
  log_line("  New best F=", fidelity, " (k=", k, ") => F_max>=", fidelity);
}

void write_progress_line(std::ostream& out, StateCount checked, StateCount total, double elapsed_seconds,
                         double best_fidelity) {
  const auto share = total > 0 ? static_cast<long double>(checked) / static_cast<long double>(total) : 0.0L;
  const std::int64_t percent = truncate_to_int64(static_cast<double>(100.0L * share));
  const double rate = elapsed_seconds > 0 ? static_cast<double>(checked) / elapsed_seconds : 0.0;
  const double eta = static_cast<double>(total - checked) / std::max(rate, 1.0);
  const std::int64_t eta_seconds = truncate_to_int64(eta);
  out << "  [" << percent << "%] " << format_count(checked) << "/" << format_count(total) << "  "
      << format_count(truncate_to_count(rate)) << " parameterisations/s" << "  ETA " << eta_seconds / 60 << "m" << eta_seconds % 60 << "s"
      << "  best F=" << best_fidelity << "\n";
}

double work_share(const SearchState& search) {
  const double share = search.work_done.load() / search.work_total.load();
  // The two counters are loaded separately while workers raise them, so their ratio can briefly
  // pass 1. NaN needs its own test because clamp would let it through to the integer conversion in
  // states_done.
  return std::isnan(share) ? 0.0 : std::clamp(share, 0.0, 1.0);
}

StateCount states_done(const SearchState& search, StateCount total) {
  const auto share = static_cast<long double>(work_share(search));
  return std::min(total, static_cast<StateCount>(share * static_cast<long double>(total)));
}

ProgressReporter::ProgressReporter(SearchState& search, Clock::time_point start, StateCount total)
    : search_(search), start_(start), total_(total) {
  if (total <= progress_threshold) return;
  printer_.start(1, [this](int) {
    while (!printer_.sleep_unless_stopped(progress_interval)) {
      const StateCount checked = states_done(search_, total_);
      const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
      std::ostringstream line;
      write_progress_line(line, checked, total_, elapsed, search_.best_fidelity.load());
      write_log(line.view());
    }
  });
}

FidelitySearchResult drive_search(int n, int p, int threads, const std::vector<StateCount>& states,
                                  SearchState& search,
                                  const std::function<void(const DimensionDone&)>& enumerate) {
  StateCount total = 0;
  for (const StateCount count : states) total += count;
  log_line("Exhaustive stabilizer fidelity search (n=", n, ", d=", p, ", threads=", threads, ")");
  log_line("  Total parameterisations to check: ", format_count(total));

  const Clock::time_point start = Clock::now();
  {
    const ProgressReporter reporter(search, start, total);
    enumerate([&](int k) {
      log_line("  k=", k, " done (", format_count(states[k]), " parameterisations, best F=", search.best_fidelity_per_k[k].load(),
               ")");
    });
  }
  const double elapsed = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                 Clock::now() - start)
                                                 .count()) /
                         1e9;

  FidelitySearchResult result;
  result.f_max = search.best_fidelity.load();
  result.extent_lb = result.f_max > 1e-15 ? extent_bound(result.f_max) : 0;
  result.f_max_per_k.reserve(states.size());
  for (const auto& best : search.best_fidelity_per_k) result.f_max_per_k.push_back(best.load());
  result.states_per_k = states;
  result.total_states = total;
  result.elapsed_seconds = elapsed;
  result.leaves_evaluated = search.leaves_evaluated.load();
  log_line("Done. Checked ", format_count(result.total_states), " parameterisations in ", truncate_to_int64(elapsed),
           "s. F_max=", result.f_max, " => xi>=", extent_lower_bound_text(result.f_max));
  return result;
}

}  // namespace corvex

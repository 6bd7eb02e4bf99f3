// Progress of a long search as its caller sees it: the share of the work done and
// the time left, handed to a callback on the thread that polls for interrupts.
#pragma once

#include <deque>
#include <functional>

namespace corvex {

/// Called by a search on the thread that asks its InterruptCheck (never on a
/// worker), at most about every kInterruptPollMilliseconds and never so often that
/// the callback's own time exceeds about a tenth of the run's, with the share of
/// the work done (in [0, 1], never smaller than at the previous call) and the
/// estimated seconds left (NaN while there is no estimate). An exception it throws
/// ends the search: every thread the search started is joined, then the exception
/// propagates.
using ProgressCallback = std::function<void(double fraction, double seconds_left)>;

/// Turns a search's running estimates of its share done into ProgressCallback
/// calls: the share is clamped into [0, 1] and kept from decreasing (estimates of
/// the total work move). The time left is the work left at the pace of the later
/// half of the run so far (the start, with its planning, cold caches and a cost
/// model not yet corrected by measurements, says little about the rest), and there
/// is none (NaN) until kEstimateAfterShare of the work and kEstimateAfterSeconds
/// have passed: a number drawn from the first moments is a guess, not an
/// estimate. An empty callback makes every call a no-op.
/// Every search reports through one, so the rate limit lives here: a report comes
/// no sooner than kInterruptPollMilliseconds after the previous callback returned,
/// nor sooner than kCallbackTimeMultiple times that callback's duration, so that a
/// slow callback cannot slow a search by more than about a tenth.
class ProgressMeter {
 public:
  static constexpr double kEstimateAfterShare = 0.01;
  static constexpr double kEstimateAfterSeconds = 2.0;
  static constexpr double kCallbackTimeMultiple = 9.0;

  /// Args: callback, the reports' receiver; seconds_since_start, the clock (by
  /// default the wall time since construction; tests pass their own).
  explicit ProgressMeter(const ProgressCallback& callback, std::function<double()> seconds_since_start = {});

  /// Notes `fraction` (NaN counts as 0) and hands it to the callback unless the rate
  /// limit holds it back. Throws what the callback throws.
  void report(double fraction);

  /// Reports completion, (1, 0), unless that was the last report; never held back.
  void finish();

  explicit operator bool() const { return static_cast<bool>(callback_); }

 private:
  struct Sample {
    double seconds;
    double fraction;
  };

  double seconds_left(double now);

  const ProgressCallback& callback_;
  std::function<double()> clock_;
  // The reports of the later half of the run so far, oldest first.
  std::deque<Sample> samples_;
  double next_report_ = 0.0;
  double fraction_ = 0.0;
  bool finished_ = false;
};

}  // namespace corvex

// Progress of a long search as its caller sees it: the share done and the time left.
#include "core/runtime/progress_meter.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "core/runtime/interrupt.hpp"

namespace corvex {

ProgressMeter::ProgressMeter(const ProgressCallback& callback, std::function<double()> seconds_since_start)
    : callback_(callback), clock_(std::move(seconds_since_start)) {
  if (!clock_) {
    const auto start = std::chrono::steady_clock::now();
    clock_ = [start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  }
}

double ProgressMeter::seconds_left(double now) {
  samples_.push_back({now, fraction_});
  while (samples_.size() > 1 && samples_[1].seconds <= now / 2) samples_.pop_front();
  if (fraction_ < kEstimateAfterShare || now < kEstimateAfterSeconds) return std::numeric_limits<double>::quiet_NaN();
  const Sample& then = samples_.front();
  const double pace = (fraction_ - then.fraction) / (now - then.seconds);
  // A share that has not moved over the window (a long item running) falls back on
  // the pace of the whole run.
  return pace > 0 ? (1.0 - fraction_) / pace : now * (1.0 - fraction_) / fraction_;
}

void ProgressMeter::report(double fraction) {
  if (!callback_) return;
  if (!std::isnan(fraction)) fraction_ = std::max(fraction_, std::min(fraction, 1.0));
  const double now = clock_();
  if (now < next_report_) return;
  const double left = fraction_ == 1.0 ? 0.0 : seconds_left(now);
  finished_ = fraction_ == 1.0;
  // Set before the call, so that a callback that throws leaves the limit in force.
  next_report_ = std::numeric_limits<double>::infinity();
  callback_(fraction_, left);
  const double returned = clock_();
  next_report_ = returned + std::max(kInterruptPollMilliseconds / 1000.0, kCallbackTimeMultiple * (returned - now));
}

void ProgressMeter::finish() {
  if (!callback_ || finished_) return;
  fraction_ = 1.0;
  finished_ = true;
  callback_(1.0, 0.0);
}

}  // namespace corvex

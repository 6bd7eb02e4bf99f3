// Progress of a long search as its caller sees it: the share done and the time left.
#include "core/runtime/progress_meter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/runtime/interrupt.hpp"

namespace corvex {

ProgressMeter::ProgressMeter(const ProgressCallback& callback)
    : callback_(callback), start_(Clock::now()), next_report_(start_) {}

void ProgressMeter::report(double fraction) {
  if (!callback_) return;
  if (!std::isnan(fraction)) fraction_ = std::max(fraction_, std::min(fraction, 1.0));
  const Clock::time_point now = Clock::now();
  if (now < next_report_) return;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const double seconds_left =
      fraction_ > 0 ? elapsed * (1.0 - fraction_) / fraction_ : std::numeric_limits<double>::quiet_NaN();
  finished_ = fraction_ == 1.0 && seconds_left == 0.0;
  // Set before the call, so that a callback that throws leaves the limit in force.
  next_report_ = Clock::time_point::max();
  callback_(fraction_, seconds_left);
  const Clock::time_point returned = Clock::now();
  next_report_ = returned + std::max<Clock::duration>(std::chrono::milliseconds(kInterruptPollMilliseconds),
                                                      kCallbackTimeMultiple * (returned - now));
}

void ProgressMeter::finish() {
  if (!callback_ || finished_) return;
  fraction_ = 1.0;
  finished_ = true;
  callback_(1.0, 0.0);
}

}  // namespace corvex

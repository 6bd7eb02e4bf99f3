// Progress of a long search as its caller sees it: the share done and the time left.
#include "core/runtime/progress_meter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvex {

ProgressMeter::ProgressMeter(const ProgressCallback& callback) : callback_(callback), start_(Clock::now()) {}

void ProgressMeter::report(double fraction) {
  if (!callback_) return;
  if (!std::isnan(fraction)) fraction_ = std::max(fraction_, std::min(fraction, 1.0));
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  const double seconds_left =
      fraction_ > 0 ? elapsed * (1.0 - fraction_) / fraction_ : std::numeric_limits<double>::quiet_NaN();
  finished_ = fraction_ == 1.0 && seconds_left == 0.0;
  callback_(fraction_, seconds_left);
}

void ProgressMeter::finish() {
  if (!callback_ || finished_) return;
  fraction_ = 1.0;
  finished_ = true;
  callback_(1.0, 0.0);
}

}  // namespace corvex

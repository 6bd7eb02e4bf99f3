// Uniform draws from the project's random engine.
#include "core/base/random.hpp"

#include <stdexcept>

namespace corvex {

std::int64_t uniform_int(Rng& rng, std::int64_t lo, std::int64_t hi) {
  const std::uint64_t range = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) + 1;
  // The range size wraps to 0 only when [lo, hi] spans all 2^64 values; every engine output is
  // then a valid draw.
  if (range == 0) return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + rng());
  unsigned __int128 product = static_cast<unsigned __int128>(rng()) * range;
  auto low = static_cast<std::uint64_t>(product);
  if (low < range) {
    // This is 2^64 mod range, the number of low words to reject so that every result is equally
    // likely. For range 3 it is 1, so only low = 0 is redrawn. Being below range, it needs
    // computing only when low < range, which spares most draws the division.
    const std::uint64_t threshold = (0 - range) % range;
    while (low < threshold) {
      product = static_cast<unsigned __int128>(rng()) * range;
      low = static_cast<std::uint64_t>(product);
    }
  }
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) +
                                   static_cast<std::uint64_t>(product >> 64));
}

double uniform_real(Rng& rng) {
  const double x = static_cast<double>(rng()) * 5.421010862427522e-20;
  // The largest engine outputs round up to 2^64 as doubles, making the product exactly 1; the
  // clamp keeps the interval half-open.
  return x >= 1.0 ? 0.9999999999999999 : x;
}

std::pair<int, int> draw_distinct_pair(Rng& rng, int count) {
  // With a single value the redraw loop could never end.
  if (count < 2) throw std::invalid_argument("two distinct values need a range of at least 2.");
  const auto first = static_cast<int>(uniform_int(rng, 0, count - 1));
  auto second = static_cast<int>(uniform_int(rng, 0, count - 1));
  while (second == first) second = static_cast<int>(uniform_int(rng, 0, count - 1));
  return {first, second};
}

}  // namespace corvex

// A natural logarithm of positive normal doubles that the compiler vectorises, for the
// sums of e log e over every Weyl operator (M_1): the library's log is a call per
// value and was most of the time of the pass. Within one unit in the last place.
#pragma once

#include <bit>
#include <cstdint>

#include "core/transforms/kernel_inline.hpp"

namespace corvex {

/// log(x) for a positive normal finite x (unchecked), with x = 2^k m, m in
/// [sqrt(1/2), sqrt(2)): k log 2 + log(1 + f), f = m - 1, from s = f / (2 + f) and
/// a polynomial in s^2 (the minimax coefficients of the freely distributed fdlibm).
CORVEX_KERNEL_INLINE double vector_log(double x) {
  constexpr double ln2_hi = 6.93147180369123816490e-01, ln2_lo = 1.90821492927058770002e-10;
  constexpr double lg1 = 6.666666666666735130e-01, lg2 = 3.999999999940941908e-01;
  constexpr double lg3 = 2.857142874366239149e-01, lg4 = 2.222219843214978396e-01;
  constexpr double lg5 = 1.818357216161805012e-01, lg6 = 1.531383769920937332e-01;
  constexpr double lg7 = 1.479819860511658591e-01;
  const auto bits = std::bit_cast<std::uint64_t>(x);
  // The mantissa's top bits decide whether m = 1.mantissa is above sqrt(2)
  // (0x6a09e... is the mantissa of sqrt(2)): then m / 2 and k + 1.
  constexpr std::uint64_t mantissa_mask = (std::uint64_t{1} << 52) - 1;
  const std::uint64_t mantissa = bits & mantissa_mask;
  const auto above = static_cast<std::uint64_t>(mantissa >= 0x6a09e667f3bcdULL);
  const double m = std::bit_cast<double>(mantissa | ((std::uint64_t{1023} - above) << 52));
  // k as a double without an integer conversion: the biased exponent placed in the
  // mantissa of 2^52.
  const std::uint64_t biased = (bits >> 52) + above;
  const double k = std::bit_cast<double>(biased | 0x4330000000000000ULL) - (4503599627370496.0 + 1023.0);
  const double f = m - 1.0;
  const double s = f / (2.0 + f);
  const double z = s * s, w = z * z;
  const double t1 = w * (lg2 + w * (lg4 + w * lg6));
  const double t2 = z * (lg1 + w * (lg3 + w * (lg5 + w * lg7)));
  const double r = t2 + t1;
  const double half_square = 0.5 * f * f;
  return k * ln2_hi - ((half_square - (s * (half_square + r) + k * ln2_lo)) - f);
}

}  // namespace corvex

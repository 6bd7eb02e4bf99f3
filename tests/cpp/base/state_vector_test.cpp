// Tests of the powers of the root of unity that the gates use.
#include "core/base/base.hpp"
#include "core/runtime/interrupt.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace corvex {
namespace {

// Checks the table from omega_powers exactly against its own recurrence, and within a tolerance
// against roots computed one by one.
TEST(OmegaPowers, RepeatedMultiplication) {
  for (int p : {2, 3, 5, 7}) {
    const auto t = omega_powers(p);
    ASSERT_EQ(t.size(), static_cast<std::size_t>(p));
    EXPECT_EQ(t[0], Complex(1.0, 0.0));
    const Complex w = std::exp(Complex(0.0, 6.283185307179586 / p));
    for (int k = 1; k < p; ++k) {
      // Exact equality fixes the way the table is built: entries computed separately could differ
      // in the last bits.
      EXPECT_EQ(t[k], t[k - 1] * w);
      EXPECT_NEAR(std::abs(t[k] - std::polar(1.0, 2 * M_PI * k / p)), 0.0, 1e-14);
    }
  }
  const auto t2 = omega_powers(2);
  EXPECT_EQ(t2[1].real(), -1.0);
  // Pi is rounded in a double, so its sine is about 1.22e-16 and not 0.
  EXPECT_NEAR(t2[1].imag(), 1.2246e-16, 1e-19);
}

}  // namespace
}  // namespace corvex

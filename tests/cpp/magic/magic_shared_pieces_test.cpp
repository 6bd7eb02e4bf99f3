// Tests of the pieces the magic measures share: the affine index tables against
// digit arithmetic, their split form against the whole tables, and the vectorised
// logarithm against the library's.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/magic/phase_space_indices.hpp"
#include "core/magic/vector_log.hpp"
#include "test_support.hpp"

namespace corvex {
namespace {

using test_support::digits_of;
using test_support::index_of;
using test_support::power;

struct Shape {
  int n;
  int p;
};

class PhaseSpaceIndices : public ::testing::TestWithParam<Shape> {};

TEST_P(PhaseSpaceIndices, AffineIndicesFollowDigitArithmetic) {
  const auto [n, p] = GetParam();
  const std::size_t size = power(p, n);
  for (const int scale : {1, -1, 2, -2}) {
    for (std::uint32_t offset = 0; offset < size; offset += 1 + static_cast<std::uint32_t>(size / 5)) {
      const std::vector<std::uint32_t> table = affine_indices(n, p, offset, scale);
      const std::vector<int> offset_digits = digits_of(offset, n, p);
      for (std::size_t t = 0; t < size; ++t) {
        std::vector<int> image = digits_of(t, n, p);
        for (int q = 0; q < n; ++q) image[q] = (((scale * image[q] + offset_digits[q]) % p) + p) % p;
        ASSERT_EQ(table[t], index_of(image, p)) << "scale " << scale << ", offset " << offset << ", t " << t;
      }
    }
    std::vector<int> negated = digits_of(size - 1, n, p);
    for (int& digit : negated) digit = (p - digit) % p;
    EXPECT_EQ(negated_index(static_cast<std::uint32_t>(size - 1), n, p), index_of(negated, p));
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PhaseSpaceIndices,
                         ::testing::Values(Shape{0, 2}, Shape{1, 2}, Shape{4, 2}, Shape{1, 3}, Shape{3, 3},
                                           Shape{2, 5}, Shape{2, 7}));

// The split tables give affine_indices for every offset, with low digits alone
// (p^n <= 256), and with high ones (more points).
class SplitAffineRows : public ::testing::TestWithParam<Shape> {};

TEST_P(SplitAffineRows, AddUpToTheWholeTables) {
  const auto [n, p] = GetParam();
  const std::size_t size = power(p, n);
  for (const int scale : {1, -1}) {
    const AffineRows rows(n, p, scale);
    const std::size_t low_points = rows.low_points();
    ASSERT_EQ(size % low_points, 0u);
    std::vector<std::uint32_t> high;
    for (std::uint32_t a = 0; a < size; a += 1 + static_cast<std::uint32_t>(size / 7)) {
      const std::vector<std::uint32_t> whole = affine_indices(n, p, a, scale);
      rows.high_row(a, high);
      ASSERT_EQ(high.size() * low_points, size);
      const std::uint32_t* low = rows.low_row(a);
      for (std::size_t t = 0; t < size; ++t) {
        ASSERT_EQ(high[t / low_points] + low[t % low_points], whole[t]) << "a " << a << ", t " << t;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, SplitAffineRows,
                         ::testing::Values(Shape{0, 3}, Shape{1, 3}, Shape{5, 3}, Shape{6, 3}, Shape{8, 3},
                                           Shape{4, 5}, Shape{3, 7}, Shape{9, 2}));

// Within one unit in the last place of std::log: random values over the normal
// range, values near 1 (where log cancels) and near sqrt(2) (where the reduction
// switches), and powers of two.
TEST(VectorLog, IsWithinOneUnitInTheLastPlaceOfTheLibrarysLog) {
  std::mt19937_64 generator(5);
  std::uniform_real_distribution<double> exponent(-1020.0, 1020.0), near(-1e-3, 1e-3);
  std::vector<double> points;
  for (int i = 0; i < 200000; ++i) {
    points.push_back(std::exp2(exponent(generator)));
    points.push_back(1.0 + near(generator));
    points.push_back(std::sqrt(2.0) * (1.0 + near(generator)) * std::exp2(std::round(exponent(generator))));
  }
  for (int k = -1022; k <= 1023; ++k) points.push_back(std::ldexp(1.0, k));
  points.push_back(1.0);
  points.push_back(std::nextafter(std::sqrt(2.0), 0.0));
  for (const double x : points) {
    const double expected = std::log(x);
    const double unit = std::abs(std::nextafter(expected, 2.0 * expected + 1.0) - expected);
    ASSERT_LE(std::abs(vector_log(x) - expected), expected == 0.0 ? 0.0 : unit) << "x = " << x;
  }
}

}  // namespace
}  // namespace corvex

// Tests of the pieces the magic measures share: the Fourier transform over Z_p^n
// against its defining sum, the affine index tables against digit arithmetic, and
// the row runner's rows, threads and interrupts.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "core/magic/phase_space_indices.hpp"
#include "core/magic/qudit_fourier.hpp"
#include "core/magic/row_runner.hpp"
#include "test_support.hpp"

namespace corvex {
namespace {

using test_support::digits_of;
using test_support::index_of;
using test_support::power;
using test_support::random_state;
using test_support::root_of_unity;

// Recomputes transforms and index tables point by point from base-p digits, then counts the rows
// that a RowRunner hands to its callbacks. A shape gives the digit count n and the base p, and the
// parametrised tests walk over the p^n points it spans. Expected values come from the digit
// helpers in test_support, so they share no table with the code being checked. The runner tests
// use atomics where workers write, and plain variables in the progress and interrupt callbacks,
// which therefore must not run concurrently with themselves.
struct Shape {
  int n;
  int p;
};

class MagicTransform : public ::testing::TestWithParam<Shape> {};

TEST_P(MagicTransform, FourierMatchesItsDefiningSum) {
  const auto [n, p] = GetParam();
  const StateVector input = random_state(n, p, 7);
  StateVector transformed = input;
  // The transform overwrites its argument, so it works on a copy and leaves input intact for the
  // sum below.
  qudit_fourier_in_place(transformed.data(), n, p, omega_powers(p));
  for (std::size_t x = 0; x < input.size(); ++x) {
    const std::vector<int> x_digits = digits_of(x, n, p);
    Complex expected = 0.0;
    for (std::size_t y = 0; y < input.size(); ++y) {
      const std::vector<int> y_digits = digits_of(y, n, p);
      // The dot product is left unreduced, since the root has period p: for p = 3, digits (1, 2)
      // and (2, 2) give 6, the same root as 0.
      long long dot = 0;
      for (int q = 0; q < n; ++q) dot += static_cast<long long>(x_digits[q]) * y_digits[q];
      expected += input[y] * root_of_unity(p, dot);
    }
    // The sum carries no 1/p^n or square-root factor, so a normalised transform would fail here.
    EXPECT_NEAR(std::abs(transformed[x] - expected), 0.0, 1e-12) << "x = " << x;
  }
}

TEST_P(MagicTransform, AffineIndicesFollowDigitArithmetic) {
  const auto [n, p] = GetParam();
  const std::size_t size = power(p, n);
  for (const int scale : {1, -1, 2, -2}) {
    // Adding 1 keeps the step above zero for small sizes: 27 points give step 6 and offsets 0, 6,
    // 12, 18, 24, while a single point gives only offset 0.
    for (std::uint32_t offset = 0; offset < size; offset += 1 + static_cast<std::uint32_t>(size / 5)) {
      const std::vector<std::uint32_t> table = affine_indices(n, p, offset, scale);
      const std::vector<int> offset_digits = digits_of(offset, n, p);
      for (std::size_t t = 0; t < size; ++t) {
        std::vector<int> image = digits_of(t, n, p);
        // C++ remainders keep the sign of the dividend, hence the second reduction: scale -2,
        // digit 2, offset 0 and p = 3 give -4 % 3 = -1, then 2.
        for (int q = 0; q < n; ++q) image[q] = (((scale * image[q] + offset_digits[q]) % p) + p) % p;
        ASSERT_EQ(table[t], index_of(image, p)) << "scale " << scale << ", offset " << offset << ", t " << t;
      }
    }
    // The last index has p - 1 in each digit, so its negation is all ones: for n = 3, p = 3, index
    // 26 becomes 13.
    std::vector<int> negated = digits_of(size - 1, n, p);
    for (int& digit : negated) digit = (p - digit) % p;
    EXPECT_EQ(negated_index(static_cast<std::uint32_t>(size - 1), n, p), index_of(negated, p));
  }
}

// Shape{0, 2} covers the case of no digits and one point; with p = 2, scales 1 and -1 coincide and
// 2 maps each digit to the offset's.
INSTANTIATE_TEST_SUITE_P(Shapes, MagicTransform,
                         ::testing::Values(Shape{0, 2}, Shape{1, 2}, Shape{4, 2}, Shape{1, 3}, Shape{3, 3},
                                           Shape{2, 5}, Shape{2, 7}));

TEST(MagicTransform, RealWalshHadamardEqualsTheComplexOne) {
  const StateVector input = random_state(5, 2, 3);
  std::vector<double> real_parts;
  StateVector complex_copy;
  for (const Complex& z : input) {
    // Imaginary parts are dropped from both copies, so the two overloads start from the same 32
    // numbers.
    real_parts.push_back(z.real());
    complex_copy.emplace_back(z.real(), 0.0);
  }
  walsh_hadamard_in_place(real_parts.data(), 5);
  walsh_hadamard_in_place(complex_copy.data(), 5);
  for (std::size_t i = 0; i < input.size(); ++i) EXPECT_NEAR(real_parts[i], complex_copy[i].real(), 1e-13);
}

TEST(RowRunner, RunsEveryRowOnceOnEveryWorker) {
  for (const int threads : {1, 2, 5}) {
    const RowRunner runner(37, threads);
    EXPECT_EQ(runner.workers(), threads);
    std::vector<std::atomic<int>> runs(37);
    std::vector<double> reports;
    runner.run([&](std::size_t row, int worker) {
      // A failed ASSERT leaves only this lambda, before the count, so the row also shows up as
      // missing below.
      ASSERT_LT(worker, threads);
      ++runs[row];
    }, {}, [&](double fraction, double) { reports.push_back(fraction); });
    for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 1.0);
  }
  // One row needs one worker, however many threads are asked for.
  EXPECT_EQ(RowRunner(1, 8).workers(), 1);
  EXPECT_THROW(RowRunner(4, -1), std::invalid_argument);
}

TEST(RowRunner, AnInterruptStopsTheRowsAndAFailingRowPropagates) {
  // More rows than any machine runs in a test's time: only the interrupt, asked
  // at the first poll, ends the run.
  constexpr std::size_t kRows = std::size_t{1} << 60;
  const RowRunner runner(kRows, 2);
  std::atomic<std::size_t> rows_run{0};
  int polls = 0;
  // The callback answers true on its first call only, so a count of 1 also shows that the runner
  // does not ask again after stopping.
  EXPECT_THROW(runner.run([&](std::size_t, int) { ++rows_run; }, [&] { return ++polls == 1; }, {}),
               SearchInterrupted);
  EXPECT_EQ(polls, 1);
  EXPECT_LT(rows_run.load(), kRows);
  // The same runner is used again after its interrupted run; with 2^60 rows, this call can end
  // only because the exception from row 3 stops the other worker too.
  EXPECT_THROW(runner.run([](std::size_t row, int) {
    if (row == 3) throw std::runtime_error("row 3");
  }, {}, {}), std::runtime_error);
}

}  // namespace
}  // namespace corvex

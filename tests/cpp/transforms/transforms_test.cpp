// Tests of the transforms: the Fourier transform over Z_p^n and the Walsh-Hadamard
// transform of real, complex and interleaved values, each against its defining sum,
// and the blocked and streamed transforms against the radix-2 kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/transforms/qudit_fourier.hpp"
#include "core/transforms/walsh_hadamard.hpp"
#include "test_support.hpp"

namespace corvex {
namespace {

using test_support::digits_of;
using test_support::random_state;
using test_support::root_of_unity;

struct Shape {
  int n;
  int p;
};

// sum_y w^(x . y) input[y] for every x, the dot product digit by digit.
StateVector defining_sum(const StateVector& input, int n, int p) {
  StateVector out(input.size());
  for (std::size_t x = 0; x < input.size(); ++x) {
    const std::vector<int> x_digits = digits_of(x, n, p);
    for (std::size_t y = 0; y < input.size(); ++y) {
      const std::vector<int> y_digits = digits_of(y, n, p);
      long long dot = 0;
      for (int q = 0; q < n; ++q) dot += static_cast<long long>(x_digits[q]) * y_digits[q];
      out[x] += input[y] * root_of_unity(p, dot);
    }
  }
  return out;
}

class QuditFourier : public ::testing::TestWithParam<Shape> {};

TEST_P(QuditFourier, MatchesItsDefiningSum) {
  const auto [n, p] = GetParam();
  const StateVector input = random_state(n, p, 7);
  const StateVector expected = defining_sum(input, n, p);
  // A scratch line of the wrong length: the transform sizes it.
  std::vector<Complex> line(1);
  StateVector transformed = input;
  qudit_fourier_in_place(transformed.data(), n, p, omega_powers(p), line);
  for (std::size_t x = 0; x < input.size(); ++x) {
    EXPECT_NEAR(std::abs(transformed[x] - expected[x]), 0.0, 1e-12) << "x = " << x;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, QuditFourier,
                         ::testing::Values(Shape{0, 2}, Shape{1, 2}, Shape{4, 2}, Shape{1, 3}, Shape{3, 3},
                                           Shape{2, 5}, Shape{2, 7}, Shape{1, 11}));

// Past the qutrit transform's cache block (3^7 points): sampled points against the
// defining sum.
TEST(QuditFourierBeyondItsBlock, SampledPointsMatchTheDefiningSum) {
  for (const int n : {8, 9}) {
    const StateVector input = random_state(n, 3, 5);
    std::vector<Complex> line;
    StateVector transformed = input;
    qudit_fourier_in_place(transformed.data(), n, 3, omega_powers(3), line);
    for (std::size_t x = 0; x < input.size(); x += 997) {
      const std::vector<int> x_digits = digits_of(x, n, 3);
      Complex expected(0.0, 0.0);
      for (std::size_t y = 0; y < input.size(); ++y) {
        const std::vector<int> y_digits = digits_of(y, n, 3);
        long long dot = 0;
        for (int q = 0; q < n; ++q) dot += static_cast<long long>(x_digits[q]) * y_digits[q];
        expected += input[y] * root_of_unity(3, dot);
      }
      EXPECT_NEAR(std::abs(transformed[x] - expected), 0.0, 1e-11) << "n = " << n << ", x = " << x;
    }
  }
}

class WalshHadamard : public ::testing::TestWithParam<int> {};

TEST_P(WalshHadamard, RealComplexAndInterleavedMatchTheDefiningSum) {
  const int bits = GetParam();
  const StateVector input = random_state(bits, 2, 3);
  const StateVector expected = defining_sum(input, bits, 2);

  StateVector complex_values = input;
  walsh_hadamard_in_place(complex_values.data(), bits);
  std::vector<double> real_parts, imaginary_parts, interleaved;
  for (const Complex& z : input) {
    real_parts.push_back(z.real());
    imaginary_parts.push_back(z.imag());
    interleaved.push_back(z.real());
    interleaved.push_back(z.imag());
  }
  walsh_hadamard_in_place(real_parts.data(), bits);
  walsh_hadamard_in_place(imaginary_parts.data(), bits);
  walsh_hadamard_interleaved(interleaved.data(), interleaved.size(), 2);
  for (std::size_t x = 0; x < input.size(); ++x) {
    EXPECT_NEAR(std::abs(complex_values[x] - expected[x]), 0.0, 1e-12) << "x = " << x;
    EXPECT_NEAR(real_parts[x], expected[x].real(), 1e-12) << "x = " << x;
    EXPECT_NEAR(imaginary_parts[x], expected[x].imag(), 1e-12) << "x = " << x;
    EXPECT_NEAR(interleaved[2 * x], expected[x].real(), 1e-12) << "x = " << x;
    EXPECT_NEAR(interleaved[2 * x + 1], expected[x].imag(), 1e-12) << "x = " << x;
  }
}

INSTANTIATE_TEST_SUITE_P(Bits, WalshHadamard, ::testing::Values(0, 1, 3, 6));

// The blocked transform against the radix-2 kernel, at sizes that cross both cache
// blocks and end on a single stage: the same additions in the same order, so the
// same bits.
class BlockedWalshHadamard : public ::testing::TestWithParam<int> {};

TEST_P(BlockedWalshHadamard, RealAndComplexAgreeToTheBitWithTheRadixTwoKernel) {
  const int bits = GetParam();
  const StateVector input = random_state(bits, 2, 11);
  StateVector complex_values = input;
  walsh_hadamard_in_place(complex_values.data(), bits);
  std::vector<double> reference(2 * input.size());
  std::vector<double> real_parts(input.size()), real_reference(input.size());
  for (std::size_t x = 0; x < input.size(); ++x) {
    reference[2 * x] = input[x].real();
    reference[2 * x + 1] = input[x].imag();
    real_parts[x] = real_reference[x] = input[x].real() - input[x].imag();
  }
  walsh_hadamard_interleaved(reference.data(), reference.size(), 2);
  walsh_hadamard_interleaved(real_reference.data(), real_reference.size(), 1);
  walsh_hadamard_in_place(real_parts.data(), bits);
  for (std::size_t x = 0; x < input.size(); ++x) {
    ASSERT_EQ(complex_values[x].real(), reference[2 * x]) << "x = " << x;
    ASSERT_EQ(complex_values[x].imag(), reference[2 * x + 1]) << "x = " << x;
    ASSERT_EQ(real_parts[x], real_reference[x]) << "x = " << x;
  }
}

INSTANTIATE_TEST_SUITE_P(Bits, BlockedWalshHadamard, ::testing::Values(1, 2, 5, 11, 12, 15, 17, 18));

// The streamed transform's source: the values of `input`, block by block, each block
// asked for once.
class VectorSource final : public WalshHadamardSource {
 public:
  VectorSource(const std::vector<double>& input, std::size_t lanes) : input_(input), lanes_(lanes) {}

  void form(std::size_t first, std::size_t count, double* out) override {
    ASSERT_EQ(first * lanes_, formed_) << "blocks out of order";
    std::copy_n(input_.data() + first * lanes_, count * lanes_, out);
    formed_ += count * lanes_;
  }

  std::size_t formed() const { return formed_; }

 private:
  const std::vector<double>& input_;
  std::size_t lanes_;
  std::size_t formed_ = 0;
};

class CollectingSink final : public WalshHadamardSink {
 public:
  void take(const double* values, std::size_t count) override { values_.insert(values_.end(), values, values + count); }
  std::vector<double>& values() { return values_; }

 private:
  std::vector<double> values_;
};

struct StreamShape {
  int bits;
  std::size_t lanes;
};

// Every transformed value once, each the radix-2 kernel's to the bit, at sizes within
// one cache block, of exactly one, and of 2 to 32 of them (the high stages then
// run on columns).
class StreamedWalshHadamardTest : public ::testing::TestWithParam<StreamShape> {};

TEST_P(StreamedWalshHadamardTest, HandsOnEveryValueOfTheRadixTwoKernelToTheBit) {
  const auto [bits, lanes] = GetParam();
  const StateVector state = random_state(bits + static_cast<int>(lanes) - 1, 2, 13);
  std::vector<double> input(reinterpret_cast<const double*>(state.data()),
                            reinterpret_cast<const double*>(state.data()) + (lanes << bits));
  std::vector<double> expected = input;
  walsh_hadamard_interleaved(expected.data(), expected.size(), lanes);
  StreamedWalshHadamard streamed;
  // Twice with the same buffers: the second run must not depend on the first.
  for (int run = 0; run < 2; ++run) {
    VectorSource source(input, lanes);
    CollectingSink sink;
    streamed.run(bits, lanes, source, sink);
    EXPECT_EQ(source.formed(), input.size());
    std::vector<double> got = sink.values();
    ASSERT_EQ(got.size(), expected.size());
    std::vector<double> sorted_expected = expected;
    std::sort(got.begin(), got.end());
    std::sort(sorted_expected.begin(), sorted_expected.end());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], sorted_expected[i]) << "i = " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, StreamedWalshHadamardTest,
                         ::testing::Values(StreamShape{0, 1}, StreamShape{0, 2}, StreamShape{1, 2}, StreamShape{3, 1},
                                           StreamShape{15, 2}, StreamShape{16, 1}, StreamShape{16, 2},
                                           StreamShape{17, 1}, StreamShape{19, 2}, StreamShape{21, 1}),
                         [](const ::testing::TestParamInfo<StreamShape>& info) {
                           return "bits" + std::to_string(info.param.bits) + "_lanes" +
                                  std::to_string(info.param.lanes);
                         });

TEST(StreamedWalshHadamardLanes, OtherThanOneOrTwoAreRefused) {
  std::vector<double> input(8);
  VectorSource source(input, 4);
  CollectingSink sink;
  StreamedWalshHadamard streamed;
  EXPECT_THROW(streamed.run(1, 4, source, sink), std::invalid_argument);
}

}  // namespace
}  // namespace corvex

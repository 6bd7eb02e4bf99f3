// Tests of the straightforward search on states of known fidelity.
#include "core/exhaustive/reference_search.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <set>
#include <stdexcept>
#include <vector>

namespace corvex {
namespace {


// Uniform amplitude on the points shift + sum_r x_r * rows[r], normalised.
StateVector uniform_on_subspace(int n, int p, const std::vector<std::vector<int>>& rows, const std::vector<int>& shift) {
  const int k = static_cast<int>(rows.size());
  const int points = static_cast<int>(std::pow(p, k));
  StateVector state(static_cast<std::size_t>(std::pow(p, n)));
  for (int m = 0; m < points; ++m) {
    std::size_t index = 0;
    for (int c = 0; c < n; ++c) {
      int y = shift[c];
      // The base-p digits of m, lowest first, are the coefficients x_r, so each combination of the
      // rows comes up once.
      for (int r = 0, rest = m; r < k; ++r, rest /= p) y += (rest % p) * rows[r][c];
      // Column 0 becomes the leading base-p digit: for p = 3 the point (1, 0, 2) is index 9 + 0 +
      // 2 = 11.
      index = index * static_cast<std::size_t>(p) + static_cast<std::size_t>(y % p);
    }
    // Amplitudes are assigned, not added, so the norm is 1 only if the rows are linearly
    // independent and the p^k points differ.
    state[index] = Complex(1.0 / std::sqrt(points), 0.0);
  }
  return state;
}

// Each row holds 1 in its own pivot column and 0 in the other pivot columns, and the shift is 0 in
// all of them, so the free columns alone fix both indices. With pivot 1, row (2, 1, 1) and shift
// (1, 0, 2), columns 0 and 2 are free: the row gives 2 + 3 * 1 = 5 and the shift 1 + 3 * 2 = 7.
struct SubspaceCase {
  std::vector<int> pivots;
  std::vector<std::vector<int>> rows;
  std::vector<int> shift;
  std::uint64_t generator_index;
  std::uint64_t shift_index;
};

void PrintTo(const SubspaceCase& c, std::ostream* out) { *out << "k=" << c.pivots.size(); }

class GeneratorAndShiftDigits : public ::testing::TestWithParam<SubspaceCase> {};

TEST_P(GeneratorAndShiftDigits, OnlyTheMatchingIndicesReachFidelityOne) {
  const auto& [pivots, rows, shift, generator_index, shift_index] = GetParam();
  const int n = 3;
  const int p = 3;
  const StateVector state = uniform_on_subspace(n, p, rows, shift);
  const int k = static_cast<int>(pivots.size());
  std::set<std::pair<std::uint64_t, std::uint64_t>> matches;
  // Two different supports of equal dimension share at most a third of their points, so a wrong
  // pair reaches fidelity 1/9 at most, far below the cut that allows for rounding.
  for (std::uint64_t i = 0; i < std::pow(p, k * (n - k)); ++i) {
    for (std::uint64_t j = 0; j < std::pow(p, n - k); ++j) {
      if (parameterisation_fidelity(state, n, p, pivots, i, j, 0) > 1 - 1e-9) matches.insert({i, j});
    }
  }
  EXPECT_EQ(matches, (std::set<std::pair<std::uint64_t, std::uint64_t>>{{generator_index, shift_index}}));
}

// Free-column digits are read least significant first, row by row, then the shift's.
INSTANTIATE_TEST_SUITE_P(
    Qutrits, GeneratorAndShiftDigits,
    ::testing::Values(SubspaceCase{{1}, {{2, 1, 1}}, {1, 0, 2}, 2 + 3 * 1, 1 + 3 * 2},
                      SubspaceCase{{0, 2}, {{1, 1, 0}, {0, 2, 1}}, {0, 1, 0}, 1 + 3 * 2, 1}));

TEST(ParameterisationFidelity, QutritPhaseDigitsComeLinearThenDiagonalThenCross) {
  // psi(x) = w^(2 x0 + x1 + x0^2 + 2 x0 x1) / 3 on all of F_3^2, x0 the leading digit.
  const int a0 = 2, a1 = 1, c0 = 1, c1 = 0, b01 = 2;
  StateVector state(9);
  for (int x0 = 0; x0 < 3; ++x0) {
    for (int x1 = 0; x1 < 3; ++x1) {
      const int exponent = a0 * x0 + a1 * x1 + c0 * x0 * x0 + c1 * x1 * x1 + b01 * x0 * x1;
      state[3 * x0 + x1] = std::polar(1.0 / 3.0, 2 * std::numbers::pi * exponent / 3);
    }
  }
  std::vector<std::uint64_t> matches;
  for (std::uint64_t phase = 0; phase < 243; ++phase) {
    if (parameterisation_fidelity(state, 2, 3, {0, 1}, 0, 0, phase) > 1 - 1e-9) matches.push_back(phase);
  }
  // The index is 2 + 3 + 9 + 0 + 162 = 176. A one-element vector also demands uniqueness: for an
  // odd prime, different coefficients of these five terms give different functions.
  EXPECT_EQ(matches, std::vector<std::uint64_t>{a0 + 3 * a1 + 9 * c0 + 27 * c1 + 81 * b01});
}

TEST(ParameterisationFidelity, QubitPhaseDigitsComeLinearThenCrossThenQuarter) {
  // psi(x) = i^(3 x0 + 2 x1) (-1)^(x0 x1) / 2: the quarter turns e_i overlap the
  // half turns a_i, so every index with 2 a_i + e_i = t_i (mod 4) matches.
  const int t0 = 3, t1 = 2, b01 = 1;
  StateVector state(4);
  for (int x0 = 0; x0 < 2; ++x0) {
    for (int x1 = 0; x1 < 2; ++x1) {
      state[2 * x0 + x1] = std::polar(0.5, std::numbers::pi / 2 * (t0 * x0 + t1 * x1 + 2 * b01 * x0 * x1));
    }
  }
  std::set<std::uint64_t> expected;
  for (std::uint64_t a0 = 0; a0 < 2; ++a0) {
    for (std::uint64_t a1 = 0; a1 < 2; ++a1) {
      // For t0 = 3, a0 = 0 needs e0 = 3 and a0 = 1 needs e0 = 1; for t1 = 2, e1 is 2 or 0. The
      // four matching indices are 15, 30, 77 and 92.
      const std::uint64_t e0 = (t0 + 4 - 2 * a0) % 4;
      const std::uint64_t e1 = (t1 + 4 - 2 * a1) % 4;
      expected.insert(a0 + 2 * a1 + 4 * b01 + 8 * e0 + 32 * e1);
    }
  }
  std::set<std::uint64_t> matches;
  for (std::uint64_t phase = 0; phase < 128; ++phase) {
    if (parameterisation_fidelity(state, 2, 2, {0, 1}, 0, 0, phase) > 1 - 1e-9) matches.insert(phase);
  }
  EXPECT_EQ(matches, expected);
}

TEST(ParameterisationFidelity, RejectsPivotsOutsideOrOutOfOrder) {
  const StateVector state(4);
  // In turn: descending, repeated, past the last column, negative, and more pivots than the two
  // columns. Here {2} is one pivot of value 2, not two pivots.
  for (const std::vector<int>& pivots : {std::vector<int>{1, 0}, {0, 0}, {2}, {-1}, {0, 1, 2}}) {
    EXPECT_THROW(parameterisation_fidelity(state, 2, 2, pivots, 0, 0, 0), std::invalid_argument);
  }
}

}  // namespace
}  // namespace corvex

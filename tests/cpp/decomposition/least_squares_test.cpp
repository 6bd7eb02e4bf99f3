// Tests of the least-squares fit against an independent SVD solve and residuals in long double.
#include "core/decomposition/least_squares.hpp"
#include "reference_linear_algebra.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <ostream>
#include <random>
#include <stdexcept>
#include <vector>

namespace corvex {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One engine fills the columns in order, so the same seed with fewer columns gives a prefix of the
// same basis. Tests therefore use different seeds for basis and target; with equal seeds and
// lengths the target would be the first column itself.
std::vector<StateVector> random_basis(int rows, int columns, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  std::normal_distribution<double> normal;
  std::vector<StateVector> basis(columns, StateVector(rows));
  for (auto& column : basis) {
    for (auto& entry : column) entry = Complex(normal(engine), normal(engine));
  }
  return basis;
}

StateVector random_vector(int rows, std::uint64_t seed) { return random_basis(rows, 1, seed)[0]; }

// Independent reference: the matrix and its products, built entry by entry.
Eigen::MatrixXcd to_matrix(const std::vector<StateVector>& basis, int rows) {
  // The row count is passed in because an empty basis cannot supply it; the result then has zero
  // columns.
  Eigen::MatrixXcd matrix(rows, static_cast<Eigen::Index>(basis.size()));
  for (std::size_t j = 0; j < basis.size(); ++j) {
    for (int i = 0; i < rows; ++i) matrix(i, static_cast<Eigen::Index>(j)) = basis[j][i];
  }
  return matrix;
}

// The map is a view of v, but the return type makes Eigen copy it, so the result may outlive v.
Eigen::VectorXcd to_eigen(const StateVector& v) { return Eigen::Map<const Eigen::VectorXcd>(v.data(), v.size()); }

// Recomputes target - A x from the raw columns, so it can contradict a residual that the solver
// derived from its factorization.
double residual_of(const StateVector& target, const std::vector<StateVector>& basis, const StateVector& x) {
  const Eigen::MatrixXcd a = to_matrix(basis, static_cast<int>(target.size()));
  return (to_eigen(target) - a * to_eigen(x)).norm();
}

// Goes through Eigen's norm, which the exact comparisons with residual_norm and target_norm below
// depend on; a sum written by hand could differ in the last bit.
double norm_of(const StateVector& v) { return to_eigen(v).norm(); }

struct EmptyBasisCase {
  StateVector target;
  double rtol;
  double atol;
  bool success;
};

// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const EmptyBasisCase& c, std::ostream* os) {
  *os << c.target.size() << " entries, rtol " << c.rtol << ", atol " << c.atol;
}

class EmptyBasis : public ::testing::TestWithParam<EmptyBasisCase> {};

// With no columns nothing can be fitted, so the whole target is the residual. The list overload
// and the workspace overload must agree on that.
TEST_P(EmptyBasis, ResidualIsTargetNormAndOnlyAtolDecides) {
  const auto& c = GetParam();
  const LeastSquaresResult by_list = least_squares_solve(c.target, {}, c.rtol, c.atol);
  // A workspace for zero columns is complete as made; with more, each column would have to be set
  // before solving.
  const LeastSquaresResult by_workspace =
      least_squares_solve(make_least_squares_workspace(c.target, 0), c.rtol, c.atol);
  for (const auto& result : {by_list, by_workspace}) {
    EXPECT_EQ(result.success, c.success);
    EXPECT_TRUE(result.coefficients.empty());
    EXPECT_EQ(result.residual_norm, norm_of(c.target));
    EXPECT_FALSE(result.ill_conditioned);
  }
}

// The target (3, 4i) has norm 5. It passes against 5.5 and fails against 5.0, because equality is
// not enough here. In the third case a relative part would raise the tolerance to 501, yet the fit
// must still fail. The empty target has norm 0, below 1e-12.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmptyBasis,
    ::testing::Values(EmptyBasisCase{{3.0, Complex(0, 4)}, 0.0, 5.5, true},
                      EmptyBasisCase{{3.0, Complex(0, 4)}, 0.0, 5.0, false},    // strictly greater
                      EmptyBasisCase{{3.0, Complex(0, 4)}, 100.0, 1.0, false},  // rtol plays no part
                      EmptyBasisCase{{0.0, 0.0}, 1.0, 0.0, false},              // zero target, atol = 0
                      EmptyBasisCase{{}, 0.0, 1e-12, true}));

TEST(LeastSquares, SquareSystemHasExactlyZeroResidualEvenWithZeroTolerances) {
  for (int n : {1, 5, 16}) {
    const auto basis = random_basis(n, n, 7 + n);
    const StateVector target = random_vector(n, 100 + n);
    const LeastSquaresResult result = least_squares_solve(target, basis, 0.0, 0.0);
    // Both sides of the tolerance test are 0. With a non-empty basis equality passes, in contrast
    // to the strict comparison for an empty one.
    EXPECT_TRUE(result.success);
    EXPECT_FALSE(result.ill_conditioned);
    EXPECT_EQ(result.residual_norm, 0.0);
    // The reported zero says that no part of the target lies outside the span; the residual of the
    // rounded coefficients is merely small, so it is measured separately.
    EXPECT_LT(residual_of(target, basis, result.coefficients), 1e-12 * norm_of(target));
  }
}

TEST(LeastSquares, UnitVectorColumnsPickTargetEntries) {
  const StateVector target = {Complex(1, 2), Complex(3, -1), Complex(-2, 0.5), Complex(0, 4)};
  std::vector<StateVector> basis(2, StateVector(4, 0.0));
  // Column 0 is e_2 and column 1 is e_0, so the coefficients must be target[2] = -2 + 0.5i and
  // target[0] = 1 + 2i, in that order. A solver that pivots columns and forgets to undo it would
  // swap them.
  basis[0][2] = 1.0;
  basis[1][0] = 1.0;
  const LeastSquaresResult result = least_squares_solve(target, basis, 0.0, 0.0);
  ASSERT_EQ(result.coefficients.size(), 2u);
  EXPECT_NEAR(std::abs(result.coefficients[0] - target[2]), 0.0, 1e-14);
  EXPECT_NEAR(std::abs(result.coefficients[1] - target[0]), 0.0, 1e-14);
  // Entries 1 and 3 are out of reach of both columns: sqrt(|3 - i|^2 + |4i|^2) = sqrt(10 + 16),
  // about 5.1.
  EXPECT_NEAR(result.residual_norm, std::hypot(std::abs(target[1]), std::abs(target[3])), 1e-14);
  EXPECT_FALSE(result.success);
}

TEST(LeastSquares, OrthonormalColumnsGiveProjections) {
  const int rows = 12;
  const auto raw = random_basis(rows, 4, 3);
  // For orthonormal columns A^H A is the identity, so each coefficient is the projection onto its
  // own column and can be checked without solving a system.
  const Eigen::MatrixXcd q = test_support::orthonormal_columns(to_matrix(raw, rows), 4);
  std::vector<StateVector> basis(4, StateVector(rows));
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < rows; ++i) basis[j][i] = q(i, j);
  }
  const StateVector target = random_vector(rows, 4);
  const LeastSquaresResult result = least_squares_solve(target, basis, 1e-5, 1e-8);
  Eigen::VectorXcd remainder = to_eigen(target);
  for (int j = 0; j < 4; ++j) {
    // Eigen's dot conjugates its left operand, so q has to stand on the left; the other order
    // gives the complex conjugate of the coefficient.
    const Complex projection = q.col(j).dot(to_eigen(target));
    EXPECT_NEAR(std::abs(result.coefficients[j] - projection), 0.0, 1e-12);
    remainder -= projection * q.col(j);
  }
  EXPECT_NEAR(result.residual_norm, remainder.norm(), 1e-12);
}

// Optimality is checked directly: the residual is orthogonal to every column, and the
// reported norm is that of target - A x.
TEST(LeastSquares, TallRandomSystemsMeetTheNormalEquations) {
  for (auto [rows, columns] : {std::pair{729, 8}, std::pair{64, 32}, std::pair{200, 60}}) {
    const auto basis = random_basis(rows, columns, rows + columns);
    const StateVector target = random_vector(rows, 11);
    const LeastSquaresResult result = least_squares_solve(target, basis, 1e-5, 1e-8);
    const Eigen::MatrixXcd a = to_matrix(basis, rows);
    const Eigen::VectorXcd residual = to_eigen(target) - a * to_eigen(result.coefficients);
    // At the least-squares minimum A^H (b - A x) vanishes. The bound carries |A| and |b| because
    // the rounding error of this product grows with both.
    EXPECT_LT((a.adjoint() * residual).norm(), 1e-10 * a.norm() * norm_of(target));
    EXPECT_NEAR(result.residual_norm, residual.norm(), 1e-10 * norm_of(target));
    EXPECT_FALSE(result.ill_conditioned);
    EXPECT_FALSE(result.success);  // a random target is far from a small span
  }
}

TEST(LeastSquares, TargetInTheSpanSucceeds) {
  const auto basis = random_basis(50, 6, 21);
  // The coefficients are chosen first and the target is built from them. Random columns, 6 in 50
  // dimensions, are independent, so the solution is unique and can be compared entry by entry.
  const StateVector expected = random_vector(6, 22);
  const Eigen::VectorXcd target = to_matrix(basis, 50) * to_eigen(expected);
  const LeastSquaresResult result =
      least_squares_solve(StateVector(target.data(), target.data() + target.size()), basis, 1e-5, 1e-8);
  EXPECT_TRUE(result.success);
  EXPECT_LT(result.residual_norm, 1e-12 * target.norm());
  for (int j = 0; j < 6; ++j) EXPECT_NEAR(std::abs(result.coefficients[j] - expected[j]), 0.0, 1e-12);
}

// Independent reference for dependent columns: the minimum-norm least-squares
// solution by a one-sided Jacobi SVD, singular values below 1e-10 of the largest left
// out (the solver's rank rule).
Eigen::VectorXcd truncated_svd_solution(const std::vector<StateVector>& basis, const StateVector& target) {
  return test_support::truncated_svd_solution(to_matrix(basis, static_cast<int>(target.size())), to_eigen(target),
                                              1e-10);
}

struct DegenerateCase {
  // Becomes the suffix of the test name, so it has to be unique in the suite and made of letters
  // and digits.
  const char* name;
  std::vector<StateVector> basis;
};

class DegenerateColumns : public ::testing::TestWithParam<DegenerateCase> {};

TEST_P(DegenerateColumns, AreIllConditionedWithMinimumNormCoefficientsAndTheirTrueResidual) {
  const StateVector target = {1.0, Complex(0, 2), -1.0, 0.5};
  const auto& basis = GetParam().basis;
  // With tolerances this large the residual passes easily, so the failed success below can come
  // only from the ill-conditioned flag.
  const LeastSquaresResult result = least_squares_solve(target, basis, 1e10, 1e10);
  EXPECT_TRUE(result.ill_conditioned);
  EXPECT_FALSE(result.success);
  const Eigen::VectorXcd reference = truncated_svd_solution(basis, target);
  // The floor of 1 is needed for AllZero: its reference solution is zero, and a purely relative
  // bound would ask for a difference strictly below 0.
  EXPECT_LT((to_eigen(result.coefficients) - reference).norm(), 1e-9 * std::max(1.0, reference.norm()));
  // The reported residual must belong to the coefficients actually returned, to 1e-14. The
  // comparison with the reference solution that follows is looser, since those coefficients agree
  // only to 1e-9.
  EXPECT_NEAR(result.residual_norm, residual_of(target, basis, result.coefficients), 1e-14);
  EXPECT_NEAR(result.residual_norm, residual_of(target, basis, {reference.data(), reference.data() + reference.size()}),
              1e-9);
}

// In Multiple the second column is twice the first, so only x_0 + 2 x_1 = 0.5 + i is determined;
// the minimum-norm choice is (0.1 + 0.2i, 0.2 + 0.4i). NearlyParallel has singular values of about
// 1.41 and 7e-13, a ratio of 5e-13, so the second falls under the 1e-10 rule although the columns
// differ.
INSTANTIATE_TEST_SUITE_P(
    Cases, DegenerateColumns,
    ::testing::Values(DegenerateCase{"Duplicate", {{1.0, 2.0, 0.0, 1.0}, {1.0, 2.0, 0.0, 1.0}}},
                      DegenerateCase{"EqualUpToAPhase", {{1.0, 2.0, 0.0, 1.0}, {Complex(0, 1), Complex(0, 2), 0.0, Complex(0, 1)}}},
                      DegenerateCase{"Multiple", {{1.0, 1.0, 0.0, 0.0}, {2.0, 2.0, 0.0, 0.0}}},
                      DegenerateCase{"ZeroBesideNonZero", {{1.0, 2.0, 0.0, 1.0}, {0.0, 0.0, 0.0, 0.0}}},
                      DegenerateCase{"ZeroFirst", {{0.0, 0.0, 0.0, 0.0}, {1.0, 2.0, 0.0, 1.0}, {0.0, 0.0, 1.0, 0.0}}},
                      DegenerateCase{"AllZero", {{0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}}},
                      DegenerateCase{"NearlyParallel", {{1.0, 0.0, 0.0, 0.0}, {1.0, 1e-12, 0.0, 0.0}}},
                      DegenerateCase{"ThirdInTheSpanOfTwo", {{1.0, 0.0, 1.0, 0.0}, {0.0, 1.0, 0.0, 1.0}, {1.0, 1.0, 1.0, 1.0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Columns of very different scales: the diagonal of R looks harmless, but the fit in
// double precision loses the small column, and the QR residual (the part of the
// target outside the span, 0 for a square system) would not be that of the returned
// coefficients. The rank-revealing solve reports the residual those coefficients have.
struct ScaleCase {
  const char* name;
  std::vector<StateVector> basis;
  StateVector target;
};

class DisparateScales : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(DisparateScales, ReportTheResidualOfTheReturnedCoefficients) {
  const auto& c = GetParam();
  const LeastSquaresResult result = least_squares_solve(c.target, c.basis, 1e-5, 1e-8);
  EXPECT_TRUE(result.ill_conditioned);
  EXPECT_FALSE(result.success);
  // Checked first because an infinite or NaN coefficient would make the residual computed below
  // meaningless.
  for (const Complex& x : result.coefficients) EXPECT_TRUE(std::isfinite(std::abs(x)));
  // The residual formed in long double, which holds the products without overflow.
  long double squared = 0;
  for (std::size_t i = 0; i < c.target.size(); ++i) {
    std::complex<long double> r = c.target[i];
    for (std::size_t j = 0; j < c.basis.size(); ++j) {
      r -= std::complex<long double>(c.basis[j][i]) * std::complex<long double>(result.coefficients[j]);
    }
    squared += std::norm(r);
  }
  EXPECT_NEAR(result.residual_norm, static_cast<double>(std::sqrt(squared)), 1e-9 * std::sqrt(squared));
  // In the two cases with target (1, 1) the large column points along e_0 and the second entry
  // stays unfitted, giving about 1. In NormOverflows the surviving direction is (1, 1), which
  // leaves (0.5, -0.5) of the target, norm about 0.71.
  EXPECT_GT(result.residual_norm, 0.5);  // the small direction cannot be fitted
}

// Squaring 1e200 or 1e300 exceeds the largest double, about 1.8e308, while 1e20 squared does not.
// The last case thus shows the loss of the small column without overflow being involved.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisparateScales,
    ::testing::Values(ScaleCase{"NearOverflow", {{1.0, 0.0}, {1e200, 1.0}}, {1.0, 1.0}},
                      ScaleCase{"NormOverflows", {{1e300, 1e300}, {1e300, 1e300 * (1 + 1e-15)}}, {1.0, 0.0}},
                      ScaleCase{"FarFromOverflow", {{1.0, 0.0}, {1e20, 1.0}}, {1.0, 1.0}}),
    [](const auto& info) { return std::string(info.param.name); });

// R = I + aN + a^2 N^2 (N the shift) has the inverse I - aN: condition number about
// a^3 = 1e9, within the bound of 1e10, although the quick bound from |R| alone is
// about 2e12. The solve stays on the QR path: exact, successful, not ill-conditioned.
TEST(LeastSquares, LargeOffDiagonalsWithAModerateInverseAreWellConditioned) {
  const double a = 1000.0;
  // Listed by columns, so the matrix is already upper triangular with rows (1, a, a^2), (0, 1, a)
  // and (0, 0, 1).
  const std::vector<StateVector> basis = {{1.0, 0.0, 0.0}, {a, 1.0, 0.0}, {a * a, a, 1.0}};
  const StateVector target = {1.0, Complex(0, 1), 2.0};
  const LeastSquaresResult result = least_squares_solve(target, basis, 0.0, 0.0);
  EXPECT_FALSE(result.ill_conditioned);
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.residual_norm, 0.0);
  // x = R^-1 b = (I - aN) b.
  const std::vector<Complex> expected = {target[0] - a * target[1], target[1] - a * target[2], target[2]};
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(std::abs(result.coefficients[j] - expected[j]), 0.0, 1e-9 * a);
}

TEST(LeastSquares, HugeAndTinyTargetsAreFittedAtTheirScale) {
  // The squares of these scales, 1e-400 and 1e400, fall outside the range of a double, so a plain
  // sum of squares would give 0 or infinity as the norm.
  for (double scale : {1e-200, 1e200}) {
    const StateVector target = {3.0 * scale, 4.0 * scale, 12.0 * scale};
    // The columns e_0 and e_1 fit the 3 and the 4 and leave the 12. The absolute tolerance is 0
    // because a fixed value such as 1e-8 would accept anything at scale 1e-200.
    const LeastSquaresResult result = least_squares_solve(target, {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}}, 1e-5, 0.0);
    EXPECT_FALSE(result.ill_conditioned);
    // Dividing by the scale comes before the comparison; at 1e-200 an absolute bound of 1e-12 on
    // the raw value would hold for a wrong residual as well.
    EXPECT_NEAR(result.residual_norm / scale, 12.0, 1e-12);
    EXPECT_FALSE(result.success);  // 12 of 13 is far outside rtol
    EXPECT_NEAR(std::abs(result.coefficients[1]) / scale, 4.0, 1e-12);
  }
}

TEST(LeastSquares, NonFiniteAmplitudesAreRefusedOnEveryPath) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Tall and square (QR), wide (SVD, which fails on them), a NaN in the target's tail.
  EXPECT_THROW(least_squares_solve({1.0, 2.0}, {{kNaN, 1.0}}, 0.0, 0.0), std::invalid_argument);
  // In a square system the residual is reported as zero without looking at the target, so the
  // infinity has to be caught in some other way than through the residual.
  EXPECT_THROW(least_squares_solve({1.0, kInf}, {{1.0, 0.0}, {0.0, 1.0}}, 0.0, 0.0), std::invalid_argument);
  // The NaN sits in the imaginary part of an entry that the single column e_0 does not touch, so
  // the coefficient alone need not reveal it.
  EXPECT_THROW(least_squares_solve({1.0, 2.0, Complex(0, kNaN)}, {{1.0, 0.0, 0.0}}, 0.0, 0.0), std::invalid_argument);
  EXPECT_THROW(least_squares_solve({1.0}, {{kNaN}, {2.0}}, 0.0, 0.0), std::invalid_argument);
  EXPECT_THROW(least_squares_solve({kNaN}, {{1.0}, {2.0}}, 0.0, 0.0), std::invalid_argument);
}

TEST(LeastSquares, CoefficientsBeyondTheRangeOfADoubleAreRefused) {
  // The inputs are finite and the system is regular, but each coefficient would be 1e300 / 1e-300
  // = 1e600. The exception type differs from that for bad arguments because it is the result that
  // does not fit.
  EXPECT_THROW(least_squares_solve({1e300, 1e300}, {{1e-300, 0.0}, {0.0, 1e-300}}, 0.0, 0.0), std::range_error);
  // The wide counterpart: sharing the load between two equal columns halves the coefficients to
  // 5e599, still far out of range.
  EXPECT_THROW(least_squares_solve({1e300}, {{1e-300}, {1e-300}}, 0.0, 0.0), std::range_error);
}

// Reference: the pseudo-inverse by a different decomposition (complete orthogonal).
TEST(LeastSquares, WideSystemGivesTheMinimumNormSolution) {
  for (auto [rows, columns] : {std::pair{3, 5}, std::pair{1, 2}, std::pair{8, 20}}) {
    const auto basis = random_basis(rows, columns, 31 * rows + columns);
    const StateVector target = random_vector(rows, 5);
    // A small absolute tolerance is needed: unlike the square case, the residual here is that of
    // the computed coefficients, so rounding keeps it from being exactly zero.
    const LeastSquaresResult result = least_squares_solve(target, basis, 0.0, 1e-10);
    const Eigen::VectorXcd reference =
        test_support::complete_orthogonal_solution(to_matrix(basis, rows), to_eigen(target));
    EXPECT_LT((to_eigen(result.coefficients) - reference).norm(), 1e-10 * reference.norm());
    // Having more columns than rows leaves the solution non-unique, but that alone must not count
    // as ill-conditioned as long as the rows are independent.
    EXPECT_FALSE(result.ill_conditioned);
    EXPECT_TRUE(result.success);
    EXPECT_DOUBLE_EQ(result.residual_norm, residual_of(target, basis, result.coefficients));
  }
}

// More columns than rows, all parallel up to rounding-sized differences: the tiny
// singular value is left out instead of giving coefficients of order 1e14.
TEST(LeastSquares, WideDependentColumnsGiveTheMinimumNormFitOfTheirSpan) {
  // The columns are close to 1, 2 and -1 times (1, 1). Fitting (1, 0) along that direction needs
  // x_0 + 2 x_1 - x_2 = 0.5, with the minimum-norm solution (1/12, 1/6, -1/12).
  const std::vector<StateVector> basis = {{1.0, 1.0}, {2.0, 2.0}, {-1.0, -1.0 - 1e-14}};
  const StateVector target = {1.0, 0.0};
  const LeastSquaresResult result = least_squares_solve(target, basis, 0.0, 0.0);
  const Eigen::VectorXcd reference = truncated_svd_solution(basis, target);
  EXPECT_LT((to_eigen(result.coefficients) - reference).norm(), 1e-9 * reference.norm());
  // The target keeps its part across (1, 1), which is (0.5, -0.5). Using the tiny singular value
  // would bring this residual to zero at the price of huge coefficients.
  EXPECT_NEAR(result.residual_norm, std::sqrt(0.5), 1e-12);
  EXPECT_FALSE(result.success);
}

// Target (3, 4) against the column e_0: residual 4, target norm 5, so the tolerance
// is 5 rtol + atol.
struct ToleranceCase {
  double rtol;
  double atol;
  bool success;
};

void PrintTo(const ToleranceCase& c, std::ostream* os) { *os << "rtol " << c.rtol << ", atol " << c.atol; }

class Tolerance : public ::testing::TestWithParam<ToleranceCase> {};

TEST_P(Tolerance, IsRelativeToTheTargetNormPlusAbsolute) {
  const auto& c = GetParam();
  const LeastSquaresResult result = least_squares_solve({3.0, 4.0}, {{1.0, 0.0}}, c.rtol, c.atol);
  // Exact equality matters, because several cases place the tolerance right at 4; a residual one
  // rounding step higher would turn their success into failure.
  EXPECT_EQ(result.residual_norm, 4.0);
  EXPECT_EQ(result.success, c.success);
}

// Worked through: 0.8 * 5 = 4 passes on equality and 0.79 * 5 = 3.95 fails; 0.4 * 5 + 2 = 4 passes
// and 0.4 * 5 + 1.9 = 3.9 fails. A NaN tolerance makes comparisons false, so success must be
// phrased as residual <= tolerance; the negation of residual > tolerance would accept it.
INSTANTIATE_TEST_SUITE_P(Cases, Tolerance,
                         ::testing::Values(ToleranceCase{0.8, 0.0, true}, ToleranceCase{0.79, 0.0, false},
                                           ToleranceCase{0.0, 4.0, true}, ToleranceCase{0.4, 2.0, true},
                                           ToleranceCase{0.4, 1.9, false}, ToleranceCase{kNaN, 10.0, false},
                                           ToleranceCase{0.0, kNaN, false}));

TEST(LeastSquaresWorkspace, ColumnRewritesMatchFreshSolvesAndSolvesChangeNothing) {
  const int rows = 30;
  auto basis = random_basis(rows, 5, 41);
  const StateVector target = random_vector(rows, 42);
  LeastSquaresWorkspace workspace = make_least_squares_workspace(target, 5);
  for (int j = 0; j < 5; ++j) set_least_squares_basis_column(workspace, j, basis[j]);
  const auto replacements = random_basis(rows, 3, 43);
  for (int step = 0; step < 3; ++step) {
    // Visits columns 1, 3 and 0, so rewrites reach inner and first columns out of order, and
    // earlier replacements stay in place for later steps.
    const int column = (2 * step + 1) % 5;
    basis[column] = replacements[step];
    set_least_squares_basis_column(workspace, column, basis[column]);
    // Taken before the solves, since a factorization done in place would overwrite the matrix.
    const Eigen::MatrixXcd matrix_before = workspace.basis_matrix;
    const LeastSquaresResult result = least_squares_solve(workspace, 1e-5, 1e-8);
    // A repeated solve on the same workspace gives the same result only if the first left no trace
    // in it.
    const LeastSquaresResult again = least_squares_solve(workspace, 1e-5, 1e-8);
    const LeastSquaresResult fresh = least_squares_solve(target, basis, 1e-5, 1e-8);
    // Compared bit for bit: both routes see identical matrices, so a difference would mean stale
    // data from a replaced column.
    EXPECT_EQ(result.coefficients, fresh.coefficients);
    EXPECT_EQ(result.residual_norm, fresh.residual_norm);
    EXPECT_EQ(again.coefficients, fresh.coefficients);
    EXPECT_EQ(workspace.basis_matrix, matrix_before);
    EXPECT_EQ(workspace.target, to_eigen(target));
    EXPECT_EQ(workspace.target_norm, norm_of(target));
  }
}

TEST(LeastSquaresWorkspace, OnlyTheFirstNEntriesOfALongerVectorEnter) {
  const StateVector target = {1.0, 2.0};
  LeastSquaresWorkspace workspace = make_least_squares_workspace(target, 1);
  // The two 99s lie beyond the two rows of the target. Read as intended the column is e_0, which
  // fits the 1 and leaves a residual of 2.
  set_least_squares_basis_column(workspace, 0, {1.0, 0.0, 99.0, 99.0});
  EXPECT_EQ(workspace.basis_matrix, Eigen::MatrixXcd((Eigen::MatrixXcd(2, 1) << 1.0, 0.0).finished()));
  EXPECT_NEAR(least_squares_solve(workspace, 0.0, 0.0).residual_norm, 2.0, 1e-15);
}

TEST(LeastSquaresWorkspace, RefusesArgumentsOutsideItsLimits) {
  EXPECT_THROW(make_least_squares_workspace({1.0}, -1), std::invalid_argument);
  // An empty target is refused only together with columns; with zero columns it is a valid case of
  // the EmptyBasis suite.
  EXPECT_THROW(make_least_squares_workspace({}, 1), std::invalid_argument);
  LeastSquaresWorkspace workspace = make_least_squares_workspace({1.0, 2.0, 3.0}, 2);
  EXPECT_THROW(set_least_squares_basis_column(workspace, -1, {1.0, 1.0, 1.0}), std::invalid_argument);
  EXPECT_THROW(set_least_squares_basis_column(workspace, 2, {1.0, 1.0, 1.0}), std::invalid_argument);
  // Too short is an error, whereas a longer vector is cut to the target's length, as the test
  // above shows.
  EXPECT_THROW(set_least_squares_basis_column(workspace, 0, {1.0, 1.0}), std::invalid_argument);
  // The first column is valid and the second too short, so the list overload has to check the
  // length of each column, not just the first.
  EXPECT_THROW(least_squares_solve({1.0, 2.0}, {{1.0, 0.0}, {1.0}}, 0.0, 0.0), std::invalid_argument);
  EXPECT_THROW(least_squares_solve({}, {{1.0}}, 0.0, 0.0), std::invalid_argument);
}

}  // namespace
}  // namespace corvex

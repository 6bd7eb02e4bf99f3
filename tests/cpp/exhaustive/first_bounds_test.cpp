// Tests of the first bounds: overlaps that real stabilizer states reach (never above
// the straightforward search's maxima), and searches that start from them find the
// same maxima, counts and closest states as searches that start from nothing.
#include "core/exhaustive/first_bounds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/exhaustive/closest_states.hpp"
#include "core/exhaustive/fidelity_search.hpp"
#include "core/exhaustive/reference_search.hpp"
#include "test_support.hpp"

namespace corvex {
namespace {

using test_support::CerrCapture;
using test_support::random_state;
using test_support::tied_state;

struct BoundCase {
  int p;
  int n;
  std::string kind;  // complex, real (imaginary parts zero), tied (many equal overlaps)
  std::uint64_t seed;
  bool reference;  // small enough for the straightforward search
};

void PrintTo(const BoundCase& c, std::ostream* out) {
  *out << c.kind << " p=" << c.p << " n=" << c.n << " seed=" << c.seed;
}

StateVector target_of(const BoundCase& c) {
  if (c.kind == "tied") return tied_state(c.n, c.p);
  StateVector state = random_state(c.n, c.p, c.seed);
  if (c.kind == "real") {
    for (Complex& amplitude : state) amplitude = amplitude.real();
  }
  return state;
}

class FirstBoundCases : public ::testing::TestWithParam<BoundCase> {};

TEST_P(FirstBoundCases, BoundsAreReachedAndLeaveEveryResultAsItWas) {
  const BoundCase& c = GetParam();
  const StateVector target = target_of(c);
  const FirstBounds bounds = first_bounds(target, c.n, c.p);
  const CerrCapture capture;
  const FidelitySearchResult before = max_stabilizer_fidelity(target, c.n, c.p, {}, {}, 2, false);
  const FidelitySearchResult after = max_stabilizer_fidelity(target, c.n, c.p, {}, {}, 2, true);
  EXPECT_EQ(after.f_max_per_k, before.f_max_per_k);
  EXPECT_EQ(after.states_per_k, before.states_per_k);
  EXPECT_TRUE(after.total_states == before.total_states);
  EXPECT_EQ(after.extent_lb, before.extent_lb);
  EXPECT_LE(after.leaves_evaluated, before.leaves_evaluated);
  std::vector<double> maxima = before.f_max_per_k;
  if (c.reference) {
    const FidelitySearchResult reference = max_stabilizer_fidelity_reference(target, c.n, c.p);
    for (std::size_t k = 0; k < maxima.size(); ++k) EXPECT_NEAR(reference.f_max_per_k[k], maxima[k], 1e-12);
    maxima = reference.f_max_per_k;
  }
  // Each bound is the overlap of a stabilizer state of its dimension: positive, and
  // no larger than the dimension's maximum.
  ASSERT_EQ(bounds.per_dimension.size(), maxima.size());
  for (std::size_t k = 0; k < maxima.size(); ++k) {
    EXPECT_GT(bounds.per_dimension[k], 0.0) << "k=" << k;
    EXPECT_LE(bounds.per_dimension[k], maxima[k] * (1 + 1e-12)) << "k=" << k;
  }
  EXPECT_TRUE(std::is_sorted(bounds.distinct.rbegin(), bounds.distinct.rend()));
  EXPECT_LE(bounds.distinct.front(), before.f_max * (1 + 1e-12));
  // The closest states, for counts the bound serves, with ties among them for the
  // tied targets.
  for (const std::int64_t count : {std::int64_t{1}, std::int64_t{5}, kFirstBoundLargestCount}) {
    const ClosestStatesResult plain = closest_stabilizer_states(target, c.n, c.p, count, 0.0, {}, {}, 2, false);
    const ClosestStatesResult bounded = closest_stabilizer_states(target, c.n, c.p, count, 0.0, {}, {}, 2, true);
    ASSERT_EQ(bounded.states.size(), plain.states.size()) << "count=" << count;
    for (std::size_t i = 0; i < plain.states.size(); ++i) {
      EXPECT_EQ(bounded.states[i].value, plain.states[i].value) << "count=" << count << " row " << i;
      EXPECT_TRUE(bounded.states[i].id == plain.states[i].id) << "count=" << count << " row " << i;
    }
    // The count-th best of the distinct states found lies below the count-th best of
    // all (for a state orthogonal to the target too: 0, not a trace of rounding).
    EXPECT_LE(first_bound_for_count(bounds, static_cast<std::uint64_t>(count)), plain.states.back().value);
  }
}

std::vector<BoundCase> bound_cases() {
  std::vector<BoundCase> cases;
  const struct {
    int p, largest, largest_reference;
  } sizes[] = {{2, 5, 3}, {3, 4, 2}, {5, 3, 2}, {7, 2, 2}};
  for (const auto& size : sizes) {
    for (int n = 1; n <= size.largest; ++n) {
      const bool reference = n <= size.largest_reference;
      for (const std::uint64_t seed : {1u, 2u}) {
        cases.push_back({size.p, n, "complex", 100 * seed + n, reference});
        cases.push_back({size.p, n, "real", 200 * seed + n, reference});
      }
      cases.push_back({size.p, n, "tied", 0, reference});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(SeedsAndPrimes, FirstBoundCases, ::testing::ValuesIn(bound_cases()));

TEST(FirstBounds, FindTheLargestAmplitudeAmongTheBasisStates) {
  const StateVector target = random_state(5, 3, 7);
  double largest = 0.0;
  for (const Complex& amplitude : target) largest = std::max(largest, std::norm(amplitude));
  const double bound = first_bounds(target, 5, 3).per_dimension[0];
  EXPECT_LE(bound, largest);
  EXPECT_GT(bound, largest * (1 - 1e-12));
}

TEST(FirstBounds, LargePrimesGoWithoutThem) {
  const FirstBounds bounds = first_bounds(random_state(1, 101, 3), 1, 101);
  EXPECT_EQ(bounds.per_dimension, (std::vector<double>{0.0, 0.0}));
  EXPECT_TRUE(bounds.distinct.empty());
  EXPECT_GT(first_bounds(random_state(2, 13, 3), 2, 13).per_dimension[2], 0.0);
}

TEST(FirstBounds, ACountBeyondTheStatesFoundGivesNoBound) {
  const FirstBounds bounds{{0.5, 0.4}, {0.5, 0.4, 0.3}};
  EXPECT_EQ(first_bound_for_count(bounds, 1), 0.5);
  EXPECT_EQ(first_bound_for_count(bounds, 3), 0.3);
  EXPECT_EQ(first_bound_for_count(bounds, 4), 0.0);
  EXPECT_EQ(first_bound_for_count(bounds, 0), 0.0);
}

}  // namespace
}  // namespace corvex

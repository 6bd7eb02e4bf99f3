// Tests of the decomposition search under bad and extreme input: sizes that are
// products of user values, the memory check made before anything is allocated,
// the proposal budget whatever the sweep, and the dimensions it refuses.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/base/checked_size.hpp"
#include "core/decomposition/decomposition_search.hpp"
#include "module/decomposition/basis_state_generator.hpp"
#include "test_support.hpp"

namespace corvex {
namespace {

using test_support::random_state;

// Saturation means that a result too large for 64 bits becomes UINT64_MAX instead of wrapping
// round to a small number that a later size check would accept. A zero factor still wins: 2^40 *
// 2^40 * 0 is 0, although the product has overflowed before the zero is reached. UINT64_MAX - 1 +
// 1 reaches the limit without overflowing, so a caller can't tell it from a saturated sum.
TEST(SaturatingSize, ProductsAndSumsThatOverflowSaturate) {
  EXPECT_EQ(saturating_product({16, 3, 5}), 240u);
  EXPECT_EQ(saturating_product({UINT64_MAX, 2}), UINT64_MAX);
  EXPECT_EQ(saturating_product({std::uint64_t{1} << 32, std::uint64_t{1} << 32}), UINT64_MAX);
  EXPECT_EQ(saturating_product({std::uint64_t{1} << 40, std::uint64_t{1} << 40, 0}), 0u);
  EXPECT_EQ(saturating_sum({UINT64_MAX - 1, 1}), UINT64_MAX);
  EXPECT_EQ(saturating_sum({UINT64_MAX, 1}), UINT64_MAX);
  EXPECT_EQ(saturating_sum({2, 3}), 5u);
}

struct CycleCase {
  const char* name;
  int n, p, k;
  std::int64_t expected;
};

class DefaultCycle : public ::testing::TestWithParam<CycleCase> {};

// Left at its defaults, the configuration gives a cycle of 100 * p^n * k proposals and a stall
// length of a third of that, rounded down. For n = 2, p = 3, k = 4 this is 100 * 9 * 4 = 3600 and
// 1200. The final check that the cycle is positive would catch a signed overflow.
TEST_P(DefaultCycle, IsOneHundredAmplitudesTimesStatesOrSaturates) {
  const CycleCase& c = GetParam();
  const DecompositionSearchConfig config;
  const auto [cycle, stall] = cycle_lengths(config, c.n, c.p, c.k);
  EXPECT_EQ(cycle, c.expected);
  EXPECT_EQ(stall, c.expected / 3);
  EXPECT_GT(cycle, 0);
}

// The cap is the signed maximum, not the unsigned one: 100 * 3^16 * 2147483647 is about 9.24e18,
// which would still fit in an unsigned 64-bit integer but just exceeds this value of about
// 9.22e18.
constexpr std::int64_t kLongest = std::numeric_limits<std::int64_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Sizes, DefaultCycle,
    ::testing::Values(CycleCase{"Small", 2, 3, 4, 100 * 9 * 4}, CycleCase{"Qutrits16", 16, 3, 2147483647, kLongest},
                      CycleCase{"Qubits30", 30, 2, 2147483647, kLongest},
                      CycleCase{"JustFits", 30, 2, 42949672, 100LL * (1LL << 30) * 42949672}),
    [](const auto& info) { return info.param.name; });

TEST(DecompositionMemory, CountsTheGramMatricesOfEveryReplica) {
  DecompositionSearchConfig config;
  config.num_replicas = 3;
  const std::uint64_t amplitude = sizeof(Complex);
  // k vectors of p^n amplitudes and k x k matrices: 4 of each per replica, the
  // vectors of the proposals, then two bases of the result.
  const std::uint64_t n = 4, length = 16, k = 16;
  // Here k equals the length, so k * length and k * k are both 256. In amplitudes the sum is 3 *
  // (1024 + 1024 + 128) + 512 = 7040.
  const std::uint64_t expected = 3 * (4 * k * length + 4 * k * k + 8 * length) * amplitude + 2 * k * length * amplitude;
  EXPECT_EQ(decomposition_search_bytes(config, static_cast<int>(n), 2, static_cast<int>(k)), expected);
  config.num_replicas = 1;
  EXPECT_EQ(decomposition_search_bytes(config, 31, 2, 2147483647), UINT64_MAX);
}

struct RefusalCase {
  const char* name;
  int n, p, k;
  double scale;
  // Only a part of the exception text, since the test searches for it as a substring.
  std::string message;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// Each case has to fail with std::invalid_argument, with the expected text, and without one call
// of the generator. The target has the right length p^n in every case, so a length check can't be
// what refuses it.
TEST_P(Refusal, BeforeAnythingIsAllocated) {
  const RefusalCase& c = GetParam();
  StateVector target(test_support::power(c.p, c.n), Complex(c.scale, 0.0));
  DecompositionSearchConfig config;
  config.max_proposals = 10;
  // Refused before any work: no basis state is ever drawn.
  const auto plain = module::make_basis_state_generator(c.n, 2, -1);
  std::atomic<int> drawn{0};
  const BasisStateGenerator counting = [&](Rng& rng) {
    ++drawn;
    return plain(rng);
  };
  try {
    run_decomposition_search(config, target, c.n, c.p, c.k, 1, counting);
    // FAIL also returns from the test, so the draw count below is checked only after a refusal.
    FAIL() << "no exception";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
  }
  EXPECT_EQ(drawn.load(), 0);
}

// In the Memory case k equals p^n = 2^20, so the bound on k lets it through and only the memory
// check can refuse it. In Huge and Tiny each amplitude is an ordinary double, but its square is
// not: 1e400 overflows to infinity and 1e-340 underflows to zero.
INSTANTIATE_TEST_SUITE_P(
    Inputs, Refusal,
    ::testing::Values(
        RefusalCase{"KAboveTheBasis", 1, 2, 10000, 1.0,
                    "k = 10000 exceeds p ** n = 2: the 2 computational basis states, which are stabilizer states, "
                    "already hold any target exactly."},
        RefusalCase{"KFarAboveTheBasis", 2, 3, 2147483647, 1.0, "exceeds p ** n = 9"},
        RefusalCase{"NotPrime4", 2, 4, 2, 1.0, "the qudit dimension must be a prime, got 4."},
        RefusalCase{"NotPrime6", 1, 6, 2, 1.0, "the qudit dimension must be a prime, got 6."},
        RefusalCase{"Memory", 20, 2, 1 << 20, 1.0, "the search needs about 1161085352673280 bytes"},
        RefusalCase{"MemoryOfGramMatrices", 14, 2, 1 << 14, 1.0, "of memory, more than the"},
        RefusalCase{"Huge", 1, 2, 2, 1e200, "the state's squared norm, about 1e400, is outside the range"},
        RefusalCase{"Tiny", 1, 2, 2, 1e-170, "the state's squared norm, about 1e-340, is outside the range"}),
    [](const auto& info) { return info.param.name; });

struct BudgetCase {
  const char* name;
  std::int64_t max_proposals;
  int sweep_length;
  int replicas;
};

class Budget : public ::testing::TestWithParam<BudgetCase> {};

// The budget is shared out per replica and rounded up, so the total may pass it by less than one
// proposal per replica. With 2000 proposals and 3 replicas each makes 667, which gives 2001. With
// 2 proposals and 5 replicas each still makes one, which gives 5, below the bound of 7. The
// million-proposal sweeps show that a sweep is cut short when the budget runs out within it.
TEST_P(Budget, EndsWithinOneProposalPerReplicaOfIt) {
  const BudgetCase& c = GetParam();
  DecompositionSearchConfig config;
  config.max_proposals = c.max_proposals;
  config.sweep_length = c.sweep_length;
  config.num_replicas = c.replicas;
  config.tolerance = 0.0;  // never exact: the budget ends it
  const DecompositionSearchResult result = run_decomposition_search(
      config, random_state(3, 2, 11), 3, 2, 2, 5, module::make_basis_state_generator(3, 2, -1));
  EXPECT_EQ(result.stop, SearchStop::proposals);
  EXPECT_GE(result.proposals, c.max_proposals);
  EXPECT_LT(result.proposals, c.max_proposals + c.replicas);
}

INSTANTIATE_TEST_SUITE_P(Sweeps, Budget,
                         ::testing::Values(BudgetCase{"EndlessSweep", 2000, 1000000, 1},
                                           BudgetCase{"EndlessSweepReplicas", 2000, 1000000, 3},
                                           BudgetCase{"UnevenShares", 1001, 400, 7},
                                           BudgetCase{"BudgetBelowReplicas", 2, 50, 5}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace corvex

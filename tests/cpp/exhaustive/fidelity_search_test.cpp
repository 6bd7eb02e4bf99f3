// Tests of the largest-fidelity search against the straightforward search.
#include "core/exhaustive/fidelity_search.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/exhaustive/reference_search.hpp"
#include "core/runtime/cpu_count.hpp"
#include "test_support.hpp"

namespace corvex {
namespace {

using test_support::CerrCapture;
using test_support::power;
using test_support::random_state;

// The capture lives until the function returns, so the log of the whole search is swallowed.
FidelitySearchResult quiet_search(const StateVector& state, int n, int p) {
  const CerrCapture capture;
  return max_stabilizer_fidelity(state, n, p);
}

// Has the same signature as quiet_search, which lets a test loop over both in one braced list.
FidelitySearchResult quiet_reference_search(const StateVector& state, int n, int p) {
  const CerrCapture capture;
  return max_stabilizer_fidelity_reference(state, n, p);
}


struct CountCase {
  int n;
  int p;
  // Indexed by k from 0 to n, so it has n + 1 entries.
  std::vector<StateCount> per_k;
};

void PrintTo(const CountCase& c, std::ostream* out) { *out << "n=" << c.n << " p=" << c.p; }

class StateCounts : public ::testing::TestWithParam<CountCase> {};

// Checks the closed formula and both searches against the same table. The target of all ones is
// not normalised, which does not matter here because only the counts and the number of maxima are
// compared.
TEST_P(StateCounts, FormulaAndSearchAgreeWithKnownTotals) {
  const auto& [n, p, per_k] = GetParam();
  EXPECT_EQ(states_per_dimension(n, p), per_k);
  // For n = 0 this gives 1, the single amplitude of an empty register.
  const std::size_t length = static_cast<std::size_t>(std::pow(p, n));
  for (const auto search : {quiet_search, quiet_reference_search}) {
    const FidelitySearchResult result = search(StateVector(length, Complex(1.0, 0.0)), n, p);
    EXPECT_EQ(result.states_per_k, per_k);
    EXPECT_TRUE(result.total_states == std::accumulate(per_k.begin(), per_k.end(), StateCount{0}));
    EXPECT_EQ(result.f_max_per_k.size(), per_k.size());
  }
}

// These are counts of parameterisations, not of distinct states: one qubit has 2 + 8 = 10 of them
// but only 6 states. For one qutrit the two agree, 3 + 9 = 12.
INSTANTIATE_TEST_SUITE_P(SmallSpaces, StateCounts,
                         ::testing::Values(CountCase{1, 2, {2, 8}}, CountCase{1, 3, {3, 9}},
                                           CountCase{2, 2, {4, 64, 128}}, CountCase{2, 3, {9, 162, 243}},
                                           CountCase{0, 2, {1}}, CountCase{0, 7, {1}}));

// The log of a one-qubit search, line by line, but for its whole seconds (0 on any
// machine that is not stalled). Which worker raises the best value first depends on
// scheduling: the k=1 worker may report F=0.5 before the k=0 worker reports F=1,
// never after it.
TEST(MaxStabilizerFidelity, QubitBasisStatePrintsExactLog) {
  FidelitySearchResult result;
  std::string log;
  {
    const CerrCapture capture;
    result = max_stabilizer_fidelity({Complex(1.0, 0.0), Complex(0.0, 0.0)}, 1, 2);
    // Only the whole seconds are replaced; the rest of the log is compared character for
    // character.
    log = std::regex_replace(capture.text(), std::regex("parameterisations in \\d+s\\."), "parameterisations in 0s.");
  }
  const std::string header =
      "Exhaustive stabilizer fidelity search (n=1, d=2, threads=" + std::to_string(usable_cpu_count()) + ")\n"
      "  Total parameterisations to check: 10\n";
  const std::string both_bests = "  New best F=0.5 (k=1) => F_max>=0.5\n  New best F=1 (k=0) => F_max>=1\n";
  // Cuts the F=0.5 line off: the search text first matches at the second line, because the first
  // one reads F=0.5.
  const std::string first_best = both_bests.substr(both_bests.find("  New best F=1"));
  const std::string tail =
      "  k=0 done (2 parameterisations, best F=1)\n"
      "  k=1 done (8 parameterisations, best F=0.5)\n"
      "Done. Checked 10 parameterisations in 0s. F_max=1 => xi>=1\n";
  // Accepts the two possible orders of the workers. Either the k=0 best comes first and the k=1
  // value is no improvement, or both are reported in rising order.
  EXPECT_TRUE(log == header + first_best + tail || log == header + both_bests + tail) << log;
  EXPECT_DOUBLE_EQ(result.f_max, 1.0);
  EXPECT_EQ(result.extent_lb, 1);
  ASSERT_EQ(result.f_max_per_k.size(), 2u);
  // The target is itself a basis state, which gives 1 at k = 0. An equal superposition of both
  // basis states overlaps it by 1/2 at k = 1.
  EXPECT_DOUBLE_EQ(result.f_max_per_k[0], 1.0);
  EXPECT_NEAR(result.f_max_per_k[1], 0.5, 1e-12);
  EXPECT_GE(result.elapsed_seconds, 0.0);
}

// A target whose largest fidelity and extent are known: the summary's bound on the
// extent must be 1/F_max rounded down, never its ceiling nor above the extent, and a
// "New best" line claims only a bound on F_max.
struct ClaimCase {
  const char* name;
  StateVector target;
  int n;
  int p;
  // The exact largest fidelity, against which the computed one is checked before the log is
  // judged.
  double f_max;
  // The exact extent, which no printed lower bound may exceed.
  double extent;
};

void PrintTo(const ClaimCase& c, std::ostream* out) { *out << c.name; }

class LogClaims : public ::testing::TestWithParam<ClaimCase> {};

// Reads the claims back from the printed text, because rounding to a few digits can turn a true
// bound into a false one even when the computed number is right.
TEST_P(LogClaims, SummaryBoundsTheExtentByOneOverFMax) {
  const ClaimCase& c = GetParam();
  FidelitySearchResult result;
  std::string log;
  {
    const CerrCapture capture;
    result = max_stabilizer_fidelity(c.target, c.n, c.p);
    log = capture.text();
  }
  // Fatal, since the bounds below are measured against the known value and would mean little if
  // the search had missed it.
  ASSERT_NEAR(result.f_max, c.f_max, 1e-12);
  std::smatch done;
  ASSERT_TRUE(std::regex_search(log, done, std::regex("Done\\. Checked (\\d+) parameterisations in \\d+s\\. "
                                                      "F_max=\\S+ => xi>=(\\S+)\n")))
      << log;
  // The cast is needed because std::to_string has no overload for a 128-bit integer; the counts of
  // these small spaces fit in 64 bits.
  EXPECT_EQ(done[1].str(), std::to_string(static_cast<std::uint64_t>(result.total_states)));
  const double bound = std::stod(done[2].str());
  // The bound may not exceed 1/F_max but must come within a relative 1e-5 of it. For CCZ, 16/9
  // printed as 1.77777 passes, while 1.77778 is too large by about 1.2e-6 and fails, as does the
  // ceiling 2.
  EXPECT_LE(bound, 1.0 / c.f_max * (1 + 1e-9)) << log;
  EXPECT_GE(bound, 1.0 / c.f_max * (1 - 1e-5)) << log;
  EXPECT_LE(bound, c.extent * (1 + 1e-9)) << log;
  EXPECT_EQ(log.find("chi>="), std::string::npos) << log;
  const std::regex new_best("  New best F=(\\S+) \\(k=\\d+\\) => F_max>=(\\S+)\n");
  // In each progress line both figures must be the same text. The allowance of 1e-5 covers the
  // rounding of the printed digits, as a best so far cannot exceed the final maximum by more.
  for (auto it = std::sregex_iterator(log.begin(), log.end(), new_best); it != std::sregex_iterator(); ++it) {
    EXPECT_EQ((*it)[1].str(), (*it)[2].str()) << log;
    EXPECT_LE(std::stod((*it)[2].str()), result.f_max * (1 + 1e-5)) << log;
  }
}

// Eight equal amplitudes with the sign of the last one, index 7 or |111>, flipped.
StateVector ccz_state() {
  StateVector state(8, Complex(1.0 / std::sqrt(8.0), 0.0));
  state[7] = -state[7];
  return state;
}

// (|0> + e^(i pi/4)|1>) / sqrt(2), with pi taken as acos(-1).
StateVector qubit_t_state() {
  return {Complex(1.0 / std::sqrt(2.0), 0.0), std::polar(1.0 / std::sqrt(2.0), std::acos(-1.0) / 4)};
}

// CCZ: F_max = 9/16, the extent 16/9, below the ceiling 2 (its best basis state has
// F = 1/8, its rank is 2). A one-qubit state's extent is 1/F_max: for T, 1/cos^2(pi/8),
// where printing 1/F_max rounded to nearest would overstate it.
INSTANTIATE_TEST_SUITE_P(
    KnownTargets, LogClaims,
    ::testing::Values(ClaimCase{"ccz", ccz_state(), 3, 2, 9.0 / 16, 16.0 / 9},
                      ClaimCase{"t", qubit_t_state(), 1, 2, std::pow(std::cos(std::acos(-1.0) / 8), 2),
                                1.0 / std::pow(std::cos(std::acos(-1.0) / 8), 2)},
                      ClaimCase{"basis", StateVector{Complex(1.0, 0.0), Complex(0.0, 0.0)}, 1, 2, 1.0, 1.0},
                      ClaimCase{"plus", StateVector(4, Complex(0.5, 0.0)), 2, 2, 1.0, 1.0}));

TEST(MaxStabilizerFidelity, QuarterTurnPhaseReachesBestFidelityAtFullDimension) {
  // (|0> + i|1>)/sqrt(2) overlaps (0.6, 0.8i) by (0.6 + 0.8)^2 / 2 = 0.98.
  const FidelitySearchResult result = quiet_search({Complex(0.6, 0.0), Complex(0.0, 0.8)}, 1, 2);
  EXPECT_NEAR(result.f_max, 0.98, 1e-12);
  // At k = 0 only basis states compete, so the best is the larger squared amplitude, 0.8^2 = 0.64.
  EXPECT_NEAR(result.f_max_per_k[0], 0.64, 1e-12);
  EXPECT_NEAR(result.f_max_per_k[1], 0.98, 1e-12);
  // The field holds a ceiling, unlike the bound in the log: 1 / 0.98 is about 1.02 and rounds up
  // to 2.
  EXPECT_EQ(result.extent_lb, 2);
}

TEST(MaxStabilizerFidelity, NoQuditsMeansOneStateWithTheSingleAmplitude) {
  const FidelitySearchResult result = quiet_search({Complex(0.3, 0.4)}, 0, 5);
  EXPECT_TRUE(result.total_states == 1);
  EXPECT_EQ(result.states_per_k, std::vector<StateCount>{1});
  EXPECT_NEAR(result.f_max, 0.25, 1e-15);
  EXPECT_EQ(result.extent_lb, 4);
}

// A best fidelity of 0 has no reciprocal, so both the field and the log must report a bound of 0.
// No progress line appears because nothing rises above the starting value.
TEST(MaxStabilizerFidelity, ZeroStateFindsNothingAndPrintsNoNewBest) {
  FidelitySearchResult result;
  std::string log;
  {
    const CerrCapture capture;
    result = max_stabilizer_fidelity(StateVector(9), 2, 3);
    log = capture.text();
  }
  EXPECT_EQ(result.f_max, 0.0);
  EXPECT_EQ(result.extent_lb, 0);
  EXPECT_EQ(result.f_max_per_k, std::vector<double>(3, 0.0));
  // The search still visits the whole space: 9 + 162 + 243 = 414 parameterisations.
  EXPECT_TRUE(result.total_states == 414);
  EXPECT_EQ(log.find("New best"), std::string::npos) << log;
  EXPECT_NE(log.find("F_max=0 => xi>=0\n"), std::string::npos) << log;
}

TEST(MaxStabilizerFidelity, TinyFidelityClampsTheExtentBound) {
  // Above 1e-15 but 1/F beyond the 32-bit range: the bound saturates.
  const FidelitySearchResult result = quiet_search({Complex(1e-6, 0.0)}, 0, 2);
  EXPECT_NEAR(result.f_max, 1e-12, 1e-24);
  // The reciprocal is 1e12, far above INT32_MAX, so converting it without a clamp would not fit
  // the type.
  EXPECT_EQ(result.extent_lb, INT32_MAX);
}

TEST(MaxStabilizerFidelity, RoundingBelowOneOverMDoesNotRaiseTheBound) {
  // |psi_0|^2 is one ulp-scale step below 1/4, so 1/F is a hair above 4.
  const FidelitySearchResult result = quiet_search({Complex(0.49999999999999994, 0.0)}, 0, 2);
  // These two assertions make sure that the input really falls on the wrong side of 1/4. Without
  // them the test could pass on a value rounded to 0.25 and prove nothing.
  ASSERT_LT(result.f_max, 0.25);
  ASSERT_GT(1.0 / result.f_max, 4.0);
  // A plain ceiling of 1/F would give 5 here, so the bound has to tolerate rounding error.
  EXPECT_EQ(result.extent_lb, 4);
}

// States whose best fidelity is reached by many stabilizer states at once.
enum class Target { random, real, ties, zero };

struct OracleCase {
  int n;
  int p;
  Target target;
};

void PrintTo(const OracleCase& c, std::ostream* out) {
  *out << "n=" << c.n << " p=" << c.p << " "
       << (c.target == Target::random ? "random"
           : c.target == Target::real  ? "real"
           : c.target == Target::ties  ? "ties"
                                       : "zero");
}

// Equal weights on the points with at most one nonzero digit, with phases 1, i, -1,
// -i in turn: the W-like part ties many subspaces and phases at each k.
StateVector tied_state(int n, int p) {
  StateVector state(power(p, n));
  // The four phases are used in a cycle, so the amplitudes are not all real and have equal
  // modulus.
  const Complex turns[] = {1.0, Complex(0.0, 1.0), -1.0, Complex(0.0, -1.0)};
  int turn = 0;
  for (std::size_t index = 0; index < state.size(); ++index) {
    int nonzero = 0;
    // Counts the nonzero base-p digits of the index. For n = 2 and p = 3, the indices 0, 1, 2, 3
    // and 6 have at most one and receive 1, i, -1, -i and 1, while index 4 has digits 1, 1 and
    // stays 0.
    for (std::size_t rest = index; rest > 0; rest /= static_cast<std::size_t>(p)) nonzero += rest % p != 0;
    // The turn advances only on the points that are filled, so skipped indices do not disturb the
    // cycle. The result is not normalised.
    if (nonzero <= 1) state[index] = turns[turn++ % 4];
  }
  return state;
}

// A state with independent real Gaussian amplitudes: the search visits only the
// real stabilizer states (qubits) or one of each conjugate pair (odd p).
StateVector real_random_state(int n, int p, std::uint64_t seed) {
  StateVector state = random_state(n, p, seed);
  for (Complex& amplitude : state) amplitude = amplitude.real();
  return state;
}

class FastSearchAgainstReference : public ::testing::TestWithParam<OracleCase> {};

// Compares the fast search with the straightforward one on the same state, both per k and overall.
TEST_P(FastSearchAgainstReference, SameMaximaCountsAndBound) {
  const auto& [n, p, target] = GetParam();
  // Only the random and real targets depend on the seed, so the other two run once.
  for (std::uint64_t seed = 1; seed <= (target == Target::random || target == Target::real ? 3u : 1u); ++seed) {
    const StateVector state = target == Target::random ? random_state(n, p, seed + 100 * n + p)
                              : target == Target::real ? real_random_state(n, p, seed + 100 * n + p)
                              : target == Target::ties ? tied_state(n, p)
                                                       : StateVector(power(p, n));
    const FidelitySearchResult fast = quiet_search(state, n, p);
    const FidelitySearchResult reference = quiet_reference_search(state, n, p);
    ASSERT_EQ(fast.f_max_per_k.size(), reference.f_max_per_k.size());
    for (std::size_t k = 0; k < fast.f_max_per_k.size(); ++k) {
      // The two searches may round differently, so the maxima agree within 1e-12 only; the integer
      // bound and the counts must match exactly.
      EXPECT_NEAR(fast.f_max_per_k[k], reference.f_max_per_k[k], 1e-12) << "k=" << k << " seed=" << seed;
    }
    EXPECT_NEAR(fast.f_max, reference.f_max, 1e-12);
    // The bound is a ceiling, so a tiny difference in f_max near 1/m could make it jump by one;
    // equality shows that both searches absorb this alike.
    EXPECT_EQ(fast.extent_lb, reference.extent_lb);
    EXPECT_EQ(fast.states_per_k, reference.states_per_k);
    EXPECT_TRUE(fast.total_states == reference.total_states);
  }
}

// The largest n shrinks as p grows, because the reference search has to enumerate each space as
// well. The 11 spaces with four targets each give 44 cases.
std::vector<OracleCase> oracle_cases() {
  std::vector<OracleCase> cases;
  for (const auto& [p, largest_n] : std::vector<std::pair<int, int>>{{2, 4}, {3, 3}, {5, 2}, {7, 2}}) {
    for (int n = 1; n <= largest_n; ++n) {
      for (const Target target : {Target::random, Target::real, Target::ties, Target::zero}) {
        cases.push_back({n, p, target});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(SmallSpaces, FastSearchAgainstReference, ::testing::ValuesIn(oracle_cases()));

// Targets whose best fidelities many stabilizer states share, each computed along
// its own path with its own rounding: every run must still report the same bits.
TEST(MaxStabilizerFidelity, RepeatRunsOnTiedTargetsGiveTheSameBits) {
  const double r = 1.0 / std::sqrt(6.0);
  // The entries -1, 2, -1 have squared sum 6, so the factor 1 / sqrt(6) normalises them.
  const StateVector norrell{-r, 2 * r, -r};
  StateVector norrell_squared, h_four(16), t_three(8);
  // Tensor product of the state with itself: nine amplitudes, with the first factor as the leading
  // digit of the index.
  for (const Complex& a : norrell) {
    for (const Complex& b : norrell) norrell_squared.push_back(a * b);
  }
  for (std::size_t x = 0; x < 16; ++x) {
    const int ones = __builtin_popcountll(x);
    // Four copies of cos(pi/8)|0> + sin(pi/8)|1>. The amplitude depends only on the number of ones
    // in x: for x = 0101 it is cos^2 * sin^2.
    h_four[x] = std::pow(std::cos(test_support::kPi / 8), 4 - ones) * std::pow(std::sin(test_support::kPi / 8), ones);
  }
  // Three copies of the T state: modulus 0.5^1.5 = 1 / sqrt(8), and a phase of pi/4 for each one
  // in x.
  for (std::size_t x = 0; x < 8; ++x) t_three[x] = std::polar(std::pow(0.5, 1.5), test_support::kPi / 4 * __builtin_popcountll(x));
  const struct {
    StateVector state;
    int n, p;
  } targets[] = {{norrell_squared, 2, 3}, {h_four, 4, 2}, {t_three, 3, 2}, {tied_state(3, 3), 3, 3}, {tied_state(4, 2), 4, 2}};
  for (const auto& [state, n, p] : targets) {
    const FidelitySearchResult first = quiet_search(state, n, p);
    for (int run = 0; run < 10; ++run) {
      const FidelitySearchResult again = quiet_search(state, n, p);
      // Compared without a tolerance. If the winner among tied states depended on which thread
      // finished first, the last bits could differ between runs.
      EXPECT_EQ(again.f_max, first.f_max) << "n=" << n << " p=" << p;
      EXPECT_EQ(again.f_max_per_k, first.f_max_per_k) << "n=" << n << " p=" << p;
    }
  }
}

TEST(Interruption, StopsWhenThePollSaysSoAndJoinsBeforeThrowing) {
  // Six qutrits take minutes; the search must give up at the second poll instead.
  const StateVector state = random_state(6, 3, 11);
  // Compared inside the poll, which must run on the calling thread; so polls can be a plain int.
  const std::thread::id caller = std::this_thread::get_id();
  int polls = 0;
  std::string log;
  const auto start = std::chrono::steady_clock::now();
  {
    const CerrCapture capture;
    EXPECT_THROW(max_stabilizer_fidelity(state, 6, 3,
                                         [&] {
                                           EXPECT_EQ(std::this_thread::get_id(), caller);
                                           return ++polls == 2;
                                         }),
                 SearchInterrupted);
    log = capture.text();
  }
  EXPECT_EQ(polls, 2);
  // The time covers both polls and the joining of the workers, so a worker that ignored the
  // request to stop would show here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // An interrupted search must not print the summary, as its maximum would cover only part of the
  // space.
  EXPECT_EQ(log.find("Done."), std::string::npos) << log;
}

// Polling must have no side effect on the outcome, so the maxums per k are compared exactly with
// those of a search that has no poll.
TEST(Interruption, ACheckThatNeverFiresChangesNothing) {
  const StateVector state = random_state(3, 3, 5);
  std::atomic<int> polls = 0;
  FidelitySearchResult checked;
  {
    const CerrCapture capture;
    // The counter starts at 0 and only rises, so the condition stays false and the search runs to
    // its end.
    checked = max_stabilizer_fidelity(state, 3, 3, [&] { return ++polls < 0; });
  }
  const FidelitySearchResult plain = quiet_search(state, 3, 3);
  EXPECT_EQ(checked.f_max_per_k, plain.f_max_per_k);
  EXPECT_EQ(checked.states_per_k, plain.states_per_k);
}

struct BadArguments {
  std::size_t length;
  int n;
  int p;
  std::string message_part;
};

void PrintTo(const BadArguments& c, std::ostream* out) {
  *out << "length=" << c.length << " n=" << c.n << " p=" << c.p;
}

class RejectedSearch : public ::testing::TestWithParam<BadArguments> {};

// The target is all zeros and therefore finite, so a refusal can only come from the length, n or
// p.
TEST_P(RejectedSearch, ThrowsBeforeAnyOutput) {
  const auto& [length, n, p, message_part] = GetParam();
  const CerrCapture capture;
  try {
    max_stabilizer_fidelity(StateVector(length), n, p);
    FAIL() << "expected std::invalid_argument";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find(message_part), std::string::npos) << error.what();
  }
  EXPECT_EQ(capture.text(), "");
}

// 2147483647 is prime, so that row passes the primality check and must fail on the length. The
// length 16384 = 2^14 is right for 14 qubits, which leaves the size of the count as the reason.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RejectedSearch,
    ::testing::Values(BadArguments{4, 2, 4, "prime, got 4"}, BadArguments{1, 1, 1, "prime, got 1"},
                      BadArguments{1, 0, 0, "prime, got 0"}, BadArguments{1, 1, -3, "prime, got -3"},
                      BadArguments{1, -1, 2, "non-negative"}, BadArguments{8, 2, 3, "state length 8"},
                      BadArguments{10, 2, 3, "state length 10"}, BadArguments{1, 31, 2, "2 ** 31"},
                      BadArguments{1, 1, 2147483647, "state length 1"},
                      BadArguments{16384, 14, 2, "more than a 128-bit count"}));

// A NaN amplitude made F_max 1, an infinite one F_max infinite.
TEST(RejectedSearch, NonFiniteAmplitudesBeforeAnyOutput) {
  // One value is NaN in the real part, the other a negative infinity in the imaginary part, so
  // both components and both kinds are covered.
  for (const Complex bad : {Complex(std::nan(""), 0.0), Complex(0.0, -HUGE_VAL)}) {
    const StateVector state = {bad, 1.0, 0.0, 0.0};
    const CerrCapture capture;
    EXPECT_THROW(max_stabilizer_fidelity(state, 2, 2), std::invalid_argument);
    // The reference search has to refuse the same input, since it serves as the measure for the
    // fast one.
    EXPECT_THROW(max_stabilizer_fidelity_reference(state, 2, 2), std::invalid_argument);
    EXPECT_EQ(capture.text(), "");
  }
}

// Amplitudes of 1e200 made F_max inf, of 1e-170 made it 0.
TEST(RejectedSearch, SquaredNormsOutsideTheRangeOfFidelities) {
  // The squares leave the range of double at both ends: 1e400 is above its maximum of about
  // 1.8e308, and 1e-340 is below its smallest positive value and becomes 0.
  for (const double scale : {1e200, 1e-170}) {
    const StateVector state = {scale, scale, 0.0, 0.0};
    EXPECT_THROW(max_stabilizer_fidelity(state, 2, 2), std::invalid_argument);
    EXPECT_THROW(max_stabilizer_fidelity_reference(state, 2, 2), std::invalid_argument);
  }
  // Large amplitudes are accepted as long as their squares fit. The equal superposition of the two
  // filled basis states gives (2e100)^2 / 2 = 2e200.
  const StateVector large = {1e100, 1e100, 0.0, 0.0};
  EXPECT_DOUBLE_EQ(max_stabilizer_fidelity(large, 2, 2).f_max, 2e200);
}

}  // namespace
}  // namespace corvex

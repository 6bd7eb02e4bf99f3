// Tests of the closest-states search against a brute-force enumeration.
#include "core/exhaustive/closest_states.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/exhaustive/fidelity_search.hpp"
#include "test_support.hpp"

namespace corvex {
namespace {

using test_support::CerrCapture;
using test_support::inner;
using test_support::phase_free_key;
using test_support::power;
using test_support::quietly;
using test_support::random_state;
using test_support::tied_state;

// Every stabilizer state with its overlap with `target`, listed by brute force.
struct Listed {
  // Squared modulus of the inner product with the target as given, so it scales with the target's
  // squared norm.
  double overlap;
  // Identifies the state up to a global phase.
  std::vector<long long> key;
};

// Sorted by falling overlap. std::sort leaves equal overlaps in no particular order, so callers
// may compare the overlap at a rank but not which state holds it.
std::vector<Listed> every_state(const StateVector& target, int n, int p) {
  std::vector<Listed> states;
  for_each_canonical_state(n, p, [&](int, const StateVector& state) {
    states.push_back({std::norm(inner(state, target)), phase_free_key(state)});
  });
  std::sort(states.begin(), states.end(), [](const Listed& a, const Listed& b) { return a.overlap > b.overlap; });
  return states;
}

// The default threshold of 0 admits each state, since a squared modulus is never negative.
ClosestStatesResult quiet_closest(const StateVector& target, int n, int p, std::int64_t count,
                                  double min_overlap = 0.0) {
  return quietly([&] { return closest_stabilizer_states(target, n, p, count, min_overlap); });
}

// Checks `result` against the brute-force list: the overlaps are the largest ones
// (to 1e-12), in order, and each row is a distinct stabilizer state with the
// overlap reported for it, rebuilt from its canonical parameters.
void expect_closest(const ClosestStatesResult& result, const std::vector<Listed>& listed, const StateVector& target,
                    int n, int p, std::size_t rows) {
  // Fatal, because the loop below indexes result.states up to rows.
  ASSERT_EQ(result.states.size(), rows);
  // The set all holds the brute-force keys, and seen grows row by row; a failed insertion into
  // seen reveals a state returned twice.
  std::set<std::vector<long long>> all, seen;
  for (const Listed& state : listed) all.insert(state.key);
  for (std::size_t row = 0; row < rows; ++row) {
    const ClosestState& found = result.states[row];
    // Compared by rank and not by state, as tied states may stand in another order in the
    // brute-force list.
    EXPECT_NEAR(found.value, listed[row].overlap, 1e-12) << "row " << row;
    if (row > 0) {
      // Neighbouring rows must also satisfy the search's own ordering, including where their
      // values are equal.
      EXPECT_TRUE(closer_first(result.states[row - 1], found)) << "row " << row;
    }
    // Rebuilding the state from its id ties the id to the value: a correct overlap reported with
    // the wrong id fails the next check.
    const StateVector state = canonical_state(n, p, found.id);
    EXPECT_NEAR(std::norm(inner(state, target)), found.value, 1e-12) << "row " << row;
    EXPECT_TRUE(all.count(phase_free_key(state))) << "row " << row;
    EXPECT_TRUE(seen.insert(phase_free_key(state)).second) << "row " << row << " repeats a state";
  }
}

// The order matters: PrintTo uses the enumerator's value as an index into its array of names.
enum class Target { random, unnormalised, real, ties, zero };

struct Case {
  int n;
  int p;
  Target target;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter of a
// failing case.
void PrintTo(const Case& c, std::ostream* out) {
  const char* names[] = {"random", "unnormalised", "real", "ties", "zero"};
  *out << "n=" << c.n << " p=" << c.p << " " << names[static_cast<int>(c.target)];
}

// The random, unnormalised and real targets start from the same seeded state for a given n and p.
// The seeds differ between spaces because p stays below 17.
StateVector make_target(const Case& c) {
  StateVector state = c.target == Target::ties ? tied_state(c.n, c.p)
                      : c.target == Target::zero ? StateVector(power(c.p, c.n))
                                                 : random_state(c.n, c.p, 17 * c.n + c.p);
  if (c.target == Target::unnormalised) {
    // Multiplies each overlap by 3.5^2 = 12.25, so the search cannot rely on values of at most 1.
    for (Complex& amplitude : state) amplitude *= 3.5;
  }
  if (c.target == Target::real) {
    // Dropping the imaginary parts also lowers the norm, and it is not restored.
    for (Complex& amplitude : state) amplitude = amplitude.real();
  }
  return state;
}

class ClosestAgainstEveryState : public ::testing::TestWithParam<Case> {};

// Repeat runs are compared with exact equality of ids and values, so neither the timing of threads
// nor the order of rounding may show in the result.
TEST_P(ClosestAgainstEveryState, TopListsAgreeAndRepeatRunsGiveTheSameRows) {
  const Case c = GetParam();
  const StateVector target = make_target(c);
  const std::vector<Listed> listed = every_state(target, c.n, c.p);
  // The larger counts exceed the smallest spaces: one qubit has 6 states, so both 7 and 40 must
  // return 6 rows there.
  for (const std::int64_t count : {std::int64_t{1}, std::int64_t{7}, std::int64_t{40}}) {
    const ClosestStatesResult result = quiet_closest(target, c.n, c.p, count);
    expect_closest(result, listed, target, c.n, c.p, std::min<std::size_t>(count, listed.size()));
    for (int run = 0; run < 3; ++run) {
      const ClosestStatesResult again = quiet_closest(target, c.n, c.p, count);
      ASSERT_EQ(again.states.size(), result.states.size());
      for (std::size_t row = 0; row < result.states.size(); ++row) {
        EXPECT_EQ(again.states[row].id, result.states[row].id) << "count " << count << " row " << row;
        EXPECT_EQ(again.states[row].value, result.states[row].value);
      }
    }
  }
  // A list of length one must agree bit for bit with the largest-fidelity search, not just within
  // rounding.
  EXPECT_EQ(quiet_closest(target, c.n, c.p, 1).states[0].value,
            quietly([&] { return max_stabilizer_fidelity(target, c.n, c.p); }).f_max);
}

// Ten spaces with four targets each, then two zero targets, give 42 cases.
std::vector<Case> cases() {
  std::vector<Case> all;
  for (const auto& [n, p] : std::vector<std::pair<int, int>>{{1, 2}, {2, 2}, {3, 2}, {4, 2}, {1, 3}, {2, 3}, {3, 3},
                                                             {1, 5}, {2, 5}, {2, 7}}) {
    for (const Target target : {Target::random, Target::unnormalised, Target::real, Target::ties}) {
      all.push_back({n, p, target});
    }
  }
  all.push_back({2, 3, Target::zero});
  all.push_back({3, 2, Target::zero});
  return all;
}

INSTANTIATE_TEST_SUITE_P(SmallSpaces, ClosestAgainstEveryState, ::testing::ValuesIn(cases()));

// With a zero target each overlap is 0, so the order of the rows rests on the tie-break by id
// alone. The 4 rows asked for fit within the 9 basis states of two qutrits.
TEST(ClosestStabilizerStates, ZeroTargetReturnsTheFirstStatesInCanonicalOrder) {
  const ClosestStatesResult result = quiet_closest(StateVector(9), 2, 3, 4);
  ASSERT_EQ(result.states.size(), 4u);
  for (std::uint64_t row = 0; row < 4; ++row) {
    EXPECT_EQ(result.states[row].value, 0.0);
    // k = 0 states are the basis states, one phase each: block = index.
    EXPECT_EQ(result.states[row].id, (CanonicalStateId{0, row, 0}));
  }
}

// A count above the size of the space is no error; the list simply ends after 60 rows.
TEST(ClosestStabilizerStates, CountBeyondEveryStateReturnsEachStateOnce) {
  const StateVector target = random_state(2, 2, 3);
  const std::vector<Listed> listed = every_state(target, 2, 2);
  ASSERT_EQ(listed.size(), 60u);  // 4 * 3 * 5
  EXPECT_EQ(stabilizer_state_count(2, 2), 60u);
  expect_closest(quiet_closest(target, 2, 2, 1000), listed, target, 2, 2, 60);
}

struct ThresholdCase {
  int n;
  int p;
  // Passed as the count, so it limits the rows even when more states reach the threshold.
  std::int64_t cap;
};

class ClosestAboveThreshold : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(ClosestAboveThreshold, ReturnsExactlyTheStatesAtOrAboveItUpToTheCap) {
  const auto [n, p, cap] = GetParam();
  const StateVector target = random_state(n, p, 5);
  const std::vector<Listed> listed = every_state(target, n, p);
  // A level halfway between two listed overlaps, so rounding cannot move a state across it.
  const std::size_t above = listed.size() / 10;
  // listed[above - 1] is the last state to be kept and listed[above] the first to be left out.
  // Three qubits have 1080 states, so above is 108. A space of fewer than 10 states would make
  // above 0 and the index wrap around.
  const double level = 0.5 * (listed[above - 1].overlap + listed[above].overlap);
  const ClosestStatesResult result = quiet_closest(target, n, p, cap, level);
  // A cap of 1000 exceeds the number above the level in these spaces, so the threshold decides;
  // caps of 5 and 3 cut the list short.
  expect_closest(result, listed, target, n, p, std::min<std::size_t>(above, cap));
  for (const ClosestState& state : result.states) EXPECT_GE(state.value, level);
  // Above every overlap: nothing.
  EXPECT_TRUE(quiet_closest(target, n, p, cap, 1.5).states.empty());
}

INSTANTIATE_TEST_SUITE_P(SmallSpaces, ClosestAboveThreshold,
                         ::testing::Values(ThresholdCase{3, 2, 1000}, ThresholdCase{3, 2, 5}, ThresholdCase{2, 3, 1000},
                                           ThresholdCase{2, 5, 1000}, ThresholdCase{2, 5, 3}));

// One row per refusal. A bad_amplitude of 0 leaves the target finite, and message_part must occur
// in the exception's text.
struct BadArguments {
  std::size_t length;
  int n;
  int p;
  std::int64_t count;
  double min_overlap;
  double bad_amplitude;
  std::string message_part;
};

void PrintTo(const BadArguments& c, std::ostream* out) { *out << c.message_part; }

class RejectedClosest : public ::testing::TestWithParam<BadArguments> {};

TEST_P(RejectedClosest, ThrowsBeforeAnyWork) {
  const BadArguments c = GetParam();
  StateVector target(c.length, 0.1);
  // NaN compares unequal to 0.0, so it passes this condition and is planted too. It goes into the
  // imaginary part of the last amplitude, so a check of real parts or of the first entries alone
  // would miss it.
  if (c.bad_amplitude != 0.0 && !target.empty()) target.back() = Complex(0.0, c.bad_amplitude);
  const CerrCapture capture;
  try {
    closest_stabilizer_states(target, c.n, c.p, c.count, c.min_overlap);
    // Reached only if nothing was thrown. An exception of another type escapes the handler below
    // and fails the test as well.
    FAIL() << "expected std::invalid_argument";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos) << error.what();
  }
  // The refusal must come before the search writes anything to the error stream.
  EXPECT_EQ(capture.text(), "");
}

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The length 16384 is 2^14, correct for 14 qubits, so that row gets past the length check and
// tests the limit on the number of states.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RejectedClosest,
    ::testing::Values(BadArguments{4, 2, 4, 1, 0.0, 0.0, "prime, got 4"},
                      BadArguments{8, 2, 3, 1, 0.0, 0.0, "state length 8"},
                      BadArguments{1, 31, 2, 1, 0.0, 0.0, "2 ** 31"},
                      BadArguments{16384, 14, 2, 1, 0.0, 0.0, "128-bit"},
                      BadArguments{9, 2, 3, 0, 0.0, 0.0, "count must be at least 1, got 0"},
                      BadArguments{9, 2, 3, -5, 0.0, 0.0, "got -5"},
                      BadArguments{9, 2, 3, 1, kNan, 0.0, "min_overlap"},
                      BadArguments{9, 2, 3, 1, 0.0, kNan, "finite"},
                      BadArguments{9, 2, 3, 1, 0.0, kInf, "finite"},
                      // 2^8 amplitudes per row: 2^19 rows fill 2^27.
                      BadArguments{256, 8, 2, (1 << 19) + 1, 0.0, 0.0, "2 ** 27"}));

TEST(ClosestStabilizerStates, InterruptionJoinsEveryThreadBeforeThrowing) {
  // A complex nine-qubit target: a search of about 4e19 states, which no machine
  // ends before the second poll, where it must give up.
  const StateVector target = random_state(9, 2, 11);
  // The poll must run on the thread that called the search. That also lets the callback change
  // polls without synchronisation.
  const std::thread::id caller = std::this_thread::get_id();
  int polls = 0;
  const CerrCapture capture;
  EXPECT_THROW(closest_stabilizer_states(target, 9, 2, 16, 0.0,
                                         [&] {
                                           EXPECT_EQ(std::this_thread::get_id(), caller);
                                           return ++polls == 2;
                                         }),
               SearchInterrupted);
  // The poll is not called again once it has asked to stop.
  EXPECT_EQ(polls, 2);
}

}  // namespace
}  // namespace corvex

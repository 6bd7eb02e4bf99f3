// Tests of the decomposition search against planted decompositions and direct solves.
#include "core/decomposition/decomposition_search.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/decomposition/local_clifford_moves.hpp"
#include "core/decomposition/uniform_stabilizer_state.hpp"
#include "module/decomposition/basis_state_generator.hpp"
#include "test_support.hpp"

namespace corvex {
namespace {

using module::make_basis_state_generator;
using test_support::count_stabilizing_weyl;
using test_support::power;

// A fixed target with no zero entry, since the real part is at least 1, and with both real and
// imaginary parts in use. Tests take it where they need some valid input but no known
// decomposition.
StateVector ramp(std::size_t length) {
  StateVector state(length);
  for (std::size_t i = 0; i < length; ++i) state[i] = Complex(1.0 + i, 0.5 * i - 1.0);
  return state;
}

// A combination of k stabilizer states on random affine subspaces of every
// dimension (a family the search itself never starts from).
StateVector planted_target(int n, int p, int k, std::uint64_t seed) {
  // One engine supplies the dimensions, the states and the weights in turn, so the seed alone
  // selects the target, and adding a draw anywhere in the loop changes all that follows.
  Rng rng(seed);
  StateVector target(power(p, n));
  for (int j = 0; j < k; ++j) {
    const auto generator = make_basis_state_generator(n, p, static_cast<int>(uniform_int(rng, 0, n)));
    const StateVector state = generator(rng);
    // The 0.5 added to the real part keeps the weight away from zero, so no planted term drops out
    // and leaves an easier target.
    const Complex c(0.5 + uniform_real(rng), uniform_real(rng) - 0.5);
    for (std::size_t i = 0; i < target.size(); ++i) target[i] += c * state[i];
  }
  return target;
}

// std::norm returns the squared magnitude, so the root is taken once, over the whole sum.
double norm(const StateVector& v) {
  double s = 0;
  for (const Complex& a : v) s += std::norm(a);
  return std::sqrt(s);
}

// ||target - sum_j c_j basis_j||, summed directly.
double recomputed_residual(const StateVector& target, const DecompositionSearchResult& result) {
  // Works only from the returned states and coefficients, so it can confirm the residual that the
  // search reports about itself. Coefficient j must belong to basis state j.
  StateVector r = target;
  for (std::size_t j = 0; j < result.basis.size(); ++j) {
    for (std::size_t i = 0; i < r.size(); ++i) r[i] -= result.coefficients[j] * result.basis[j][i];
  }
  return norm(r);
}

// All other settings keep their defaults. A value of 0 sets no proposal limit, and validation then
// asks for a finite time limit instead.
DecompositionSearchConfig budget(std::int64_t proposals) {
  DecompositionSearchConfig config;
  config.max_proposals = proposals;
  return config;
}

struct ValidationCase {
  std::string name;
  // Receives the valid arguments by reference and spoils them in place.
  std::function<void(DecompositionSearchConfig&, StateVector&, int&, int&, int&)> change;
  std::string message;
};

class Validation : public ::testing::TestWithParam<ValidationCase> {};

// Starts from arguments that satisfy every rule (9 amplitudes for n = 2 and p = 3, with a budget),
// applies the change of the case and compares the whole message. A new rule that the starting
// arguments break would therefore make many cases fail at once.
TEST_P(Validation, NamesTheBadArgument) {
  DecompositionSearchConfig config = budget(100);
  StateVector target = ramp(9);
  int n = 2, p = 3, k = 2;
  GetParam().change(config, target, n, p, k);
  try {
    validate_decomposition_search(config, target, n, p, k);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

// Every ordered comparison with NaN is false, so a rule written as "tolerance < 0 is bad" would
// let it through. The tolerance case guards against that.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Some cases break more than one rule and so fix the order of the checks: with n = 40 the target
// length is wrong too, yet the size of p ** n has to be reported. In the moves case 0.995 is a
// valid probability by itself, and it is the sum with the other moves that goes over 1.
INSTANTIATE_TEST_SUITE_P(
    Rules, Validation,
    ::testing::Values(
        ValidationCase{"n", [](auto&, auto&, int& n, int&, int&) { n = 0; }, "n must be positive."},
        ValidationCase{"p", [](auto&, auto&, int&, int& p, int&) { p = 1; }, "p must be at least 2."},
        ValidationCase{"k", [](auto&, auto&, int&, int&, int& k) { k = 0; }, "k must be positive."},
        ValidationCase{"length", [](auto&, StateVector& t, int&, int&, int&) { t.pop_back(); },
                       "target length 8 differs from p ** n = 9."},
        ValidationCase{"huge", [](auto&, auto&, int& n, int&, int&) { n = 40; }, "p ** n is too large."},
        ValidationCase{"nan", [](auto&, StateVector& t, int&, int&, int&) { t[3] = Complex(0, kNaN); },
                       "target holds a non-finite amplitude (nanj) at index 3."},
        ValidationCase{"zero", [](auto&, StateVector& t, int&, int&, int&) { t.assign(9, 0.0); },
                       "target must not be zero."},
        ValidationCase{"replicas", [](auto& c, auto&, int&, int&, int&) { c.num_replicas = 0; },
                       "num_replicas must be positive."},
        ValidationCase{"cold", [](auto& c, auto&, int&, int&, int&) { c.min_temperature = 0; },
                       "min_temperature must be positive."},
        ValidationCase{"hot", [](auto& c, auto&, int&, int&, int&) { c.max_temperature = 1e-5; },
                       "max_temperature must be finite and at least min_temperature."},
        ValidationCase{"cycle", [](auto& c, auto&, int&, int&, int&) { c.cycle_length = -1; },
                       "cycle_length must be non-negative."},
        ValidationCase{"stall", [](auto& c, auto&, int&, int&, int&) { c.stall_length = -1; },
                       "stall_length must be non-negative."},
        ValidationCase{"clifford", [](auto& c, auto&, int&, int&, int&) { c.clifford_ratio = 1.5; },
                       "clifford_ratio must be in [0, 1]."},
        ValidationCase{"moves", [](auto& c, auto&, int&, int&, int&) { c.two_func_perturb_prob = 0.995; },
                       "move probabilities must be in [0, 1] and sum to at most 1."},
        ValidationCase{"sweep", [](auto& c, auto&, int&, int&, int&) { c.sweep_length = 0; },
                       "sweep_length must be positive."},
        ValidationCase{"tolerance", [](auto& c, auto&, int&, int&, int&) { c.tolerance = kNaN; },
                       "tolerance must be non-negative."},
        ValidationCase{"proposals", [](auto& c, auto&, int&, int&, int&) { c.max_proposals = -1; },
                       "max_proposals must be non-negative."},
        ValidationCase{"time", [](auto& c, auto&, int&, int&, int&) { c.time_limit = 0; },
                       "time_limit must be positive."},
        ValidationCase{"NoBudget", [](auto& c, auto&, int&, int&, int&) { c.max_proposals = 0; },
                       "a search needs a budget: max_proposals or a finite time_limit."},
        ValidationCase{"threads", [](auto& c, auto&, int&, int&, int&) { c.num_threads = -1; },
                       "num_threads must be non-negative."},
        ValidationCase{"RealQutrits", [](auto& c, auto&, int&, int&, int&) { c.real_states = true; },
                       "real_states searches qubit states (p = 2), not p = 3."},
        ValidationCase{"RealComplexTarget",
                       [](auto& c, StateVector& t, int& n, int& p, int&) {
                         // The qubit rule for real states would refuse p = 3 first, so the case
                         // also moves to n = 3, p = 2 and a target of 2^3 = 8 amplitudes to reach
                         // the rule on imaginary parts.
                         c.real_states = true;
                         n = 3;
                         p = 2;
                         t = ramp(8);
                         t[5] += Complex(0.0, 1e-6);
                       },
                       "real_states needs a real target: its imaginary parts must vanish (bring it to a real "
                       "frame first)."}),
    [](const auto& info) { return info.param.name; });

// The temperature falls by a constant factor per step, so halfway it is the geometric mean of the
// two ends: sqrt(0.04 * 0.01) = 0.02, not the arithmetic 0.025. From the end of the cycle onwards
// it stays at the minimum.
TEST(Cycles, CoolGeometricallyThenHoldTheFloor) {
  DecompositionSearchConfig config;
  config.max_temperature = 0.04;
  config.min_temperature = 0.01;
  EXPECT_DOUBLE_EQ(cycle_temperature(config, 0, 100), 0.04);
  EXPECT_NEAR(cycle_temperature(config, 50, 100), 0.02, 1e-15);
  EXPECT_DOUBLE_EQ(cycle_temperature(config, 100, 100), 0.01);
  EXPECT_DOUBLE_EQ(cycle_temperature(config, 1000, 100), 0.01);
  EXPECT_EQ(cycle_lengths(config, 2, 3, 4), (std::pair<std::int64_t, std::int64_t>{3600, 1200}));
  // An explicit cycle length replaces the derived one, and the stall length still follows it as a
  // third, 30 / 3 = 10, until it is set itself.
  config.cycle_length = 30;
  EXPECT_EQ(cycle_lengths(config, 2, 3, 4), (std::pair<std::int64_t, std::int64_t>{30, 10}));
  config.stall_length = 7;
  EXPECT_EQ(cycle_lengths(config, 2, 3, 4), (std::pair<std::int64_t, std::int64_t>{30, 7}));
}

// Each check runs the perturbation on one engine and repeats its steps by hand on a second engine
// with the same seed. The states are compared exactly, so the order of the draws is part of what
// is tested, not just the kind of move.
TEST(Perturbation, ProjectsByWeylOperatorsOrPauliStringsOrAppliesACliffordGate) {
  DecompositionSearchConfig config;
  // A ratio of 0 always selects a projection and a ratio of 1 always a Clifford gate. The deciding
  // number is drawn in both cases, which is why each replay discards one uniform draw first.
  config.clifford_ratio = 0.0;
  for (const auto& [n, p] : {std::pair{3, 2}, std::pair{2, 3}, std::pair{2, 5}}) {
    const StateVector state = ramp(power(p, n));
    for (std::uint64_t seed = 0; seed < 10; ++seed) {
      Rng rng(seed), copy(seed);
      const StateVector moved = perturb_for_search(config, n, p, rng, state);
      uniform_real(copy);  // the Clifford test draw
      const StateVector expected = apply_weyl_projection(state, n, p, draw_weyl_operator(n, p, copy));
      EXPECT_EQ(moved, expected);
      // Equal next outputs show that both engines have advanced equally far, so the perturbation
      // makes no extra draws that the states alone would not reveal.
      EXPECT_EQ(rng(), copy());
    }
  }
  config.pauli_string_projections = true;
  for (std::uint64_t seed = 0; seed < 10; ++seed) {
    Rng rng(seed), copy(seed);
    const StateVector moved = perturb_for_search(config, 3, 2, rng, ramp(8));
    uniform_real(copy);
    EXPECT_EQ(moved, apply_random_pauli_string(ramp(8), 3, 2, copy, false).first);
  }
  config.clifford_ratio = 1.0;
  Rng rng(3), copy(3);
  const StateVector moved = perturb_for_search(config, 2, 3, rng, ramp(9));
  uniform_real(copy);
  EXPECT_EQ(moved, apply_random_local_frame_clifford(ramp(9), 2, 3, copy));
  // Among real states: the real Cliffords, and the Pauli strings for projections.
  config.real_states = true;
  // Switching the option off shows that real states use Pauli strings for projections whatever it
  // says.
  config.pauli_string_projections = false;
  for (const double ratio : {0.0, 1.0}) {
    config.clifford_ratio = ratio;
    Rng real_rng(4), real_copy(4);
    const StateVector real_moved = perturb_for_search(config, 3, 2, real_rng, ramp(8));
    uniform_real(real_copy);
    EXPECT_EQ(real_moved, ratio > 0 ? apply_random_real_local_frame_clifford(ramp(8), 3, real_copy)
                                    : apply_random_pauli_string(ramp(8), 3, 2, real_copy, false).first);
  }
}

struct Planted {
  int n, p, k;
  std::uint64_t seed;
};

class PlantedTargets : public ::testing::TestWithParam<Planted> {};

// The search draws its starting states with full support, while the planted ones may lie on
// smaller subspaces, so its moves have to change the support to reach them. The proposal budget is
// only an upper limit: the run has to stop because the residual is within tolerance.
TEST_P(PlantedTargets, AreFoundExactlyWithStabilizerStates) {
  const auto [n, p, k, seed] = GetParam();
  const StateVector target = planted_target(n, p, k, seed);
  const DecompositionSearchResult result =
      run_decomposition_search(budget(2000000), target, n, p, k, seed, make_basis_state_generator(n, p, -1));
  // This has to be fatal, because the checks below make sense only for an exact result.
  ASSERT_EQ(result.stop, SearchStop::exact);
  ASSERT_EQ(result.basis.size(), static_cast<std::size_t>(k));
  EXPECT_LE(result.relative_residual, 1e-9);
  EXPECT_NEAR(result.residual, result.relative_residual * norm(target), 1e-15);
  EXPECT_LE(recomputed_residual(target, result), 1e-9 * norm(target));
  // A pure state of n qudits is a stabilizer state when p^n Weyl operators stabilise it, for
  // example 2^3 = 8 for three qubits. A small residual alone would also accept basis vectors that
  // have drifted out of that family.
  for (const StateVector& state : result.basis) {
    EXPECT_NEAR(norm(state), 1.0, 1e-12);
    EXPECT_EQ(count_stabilizing_weyl(state, n, p), power(p, n));
  }
}

INSTANTIATE_TEST_SUITE_P(Small, PlantedTargets,
                         ::testing::Values(Planted{3, 2, 2, 1}, Planted{3, 2, 3, 2}, Planted{2, 3, 2, 3},
                                           Planted{3, 3, 3, 4}, Planted{2, 5, 2, 5}, Planted{1, 7, 2, 6}),
                         [](const auto& info) {
                           // The seed is not part of the name, so two cases must differ in n, p or
                           // k: GoogleTest needs unique names within a suite.
                           const auto& c = info.param;
                           return "n" + std::to_string(c.n) + "p" + std::to_string(c.p) + "k" + std::to_string(c.k);
                         });

TEST(RealStates, FindAPlantedRealTargetWithRealStabilizerStates) {
  // A real target of four qubits: the sum of three real stabilizer states.
  Rng draws(21);
  StateVector target(16, 0.0);
  // Real weights on real states keep every imaginary part of the target at zero, which validation
  // demands once real_states is set.
  for (double weight : {1.0, -0.7, 0.4}) {
    const StateVector term = draw_uniform_real_stabilizer_state(4, draws);
    for (std::size_t i = 0; i < target.size(); ++i) target[i] += weight * term[i];
  }
  DecompositionSearchConfig config = budget(2000000);
  config.real_states = true;
  const DecompositionSearchResult result =
      run_decomposition_search(config, target, 4, 2, 3, 4, uniform_stabilizer_generator(4, 2, true));
  ASSERT_EQ(result.stop, SearchStop::exact);
  EXPECT_LE(recomputed_residual(target, result), 1e-9 * norm(target));
  // Complex states could combine to a real target as well, so the small residual does not prove
  // that the search stayed among real states. Each state is checked for vanishing imaginary parts
  // and for its 2^4 = 16 stabilizing operators.
  for (const StateVector& state : result.basis) {
    for (const Complex& a : state) EXPECT_NEAR(a.imag(), 0.0, 1e-12);
    EXPECT_EQ(count_stabilizing_weyl(state, 4, 2), power(2, 4));
  }
}

// The comparisons are exact, even for floating-point values, so a replica's random draws and its
// arithmetic must not depend on the thread that runs it or on which replica finishes first.
TEST(Reproducibility, TheSeedFixesTheResultWhateverTheThreads) {
  const StateVector target = ramp(27);
  const auto generator = make_basis_state_generator(3, 3, -1);
  DecompositionSearchConfig config = budget(30000);
  // Five replicas do not divide evenly among two or three threads, so the threads carry unequal
  // loads.
  config.num_replicas = 5;
  std::vector<DecompositionSearchResult> runs;
  for (int threads : {1, 2, 3}) {
    config.num_threads = threads;
    runs.push_back(run_decomposition_search(config, target, 3, 3, 3, 11, generator));
  }
  for (const auto& run : runs) {
    EXPECT_EQ(run.basis, runs[0].basis);
    EXPECT_EQ(run.coefficients, runs[0].coefficients);
    EXPECT_EQ(run.residual, runs[0].residual);
    EXPECT_EQ(run.proposals, runs[0].proposals);
    EXPECT_EQ(run.cycles, runs[0].cycles);
  }
  // Without this check a search that ignored its seed would pass. The configuration still holds
  // the three threads of the last run.
  EXPECT_NE(run_decomposition_search(config, target, 3, 3, 3, 12, generator).basis, runs[0].basis);
}

TEST(Budget, EndsAtTheFirstRoundThatReachesIt) {
  DecompositionSearchConfig config = budget(1000);
  config.num_replicas = 3;
  config.sweep_length = 100;
  const auto result = run_decomposition_search(config, ramp(16), 4, 2, 2, 1, make_basis_state_generator(4, 2, -1));
  EXPECT_EQ(result.stop, SearchStop::proposals);
  // The rounds bring the total to 300, 600, 900 and then 1002.
  EXPECT_EQ(result.rounds, 4);
  // Three rounds of 3 x 100, then the last one cut to ceil(100 / 3) = 34 per replica.
  EXPECT_EQ(result.proposals, 1002);
  // The derived cycle is 100 * 16 * 2 = 3200 proposals and its stall length 1066, while a replica
  // makes only 334, so the count has to take in cycles that were begun but not completed, one for
  // each replica.
  EXPECT_GE(result.cycles, 3);
}

// The test relies on five states not matching this target within the tolerance, since an exact
// result would end the run with another stop reason. The elapsed time may exceed the limit but
// never fall short of it.
TEST(Budget, TimeLimitEndsARunWithoutAProposalLimit) {
  DecompositionSearchConfig config;
  config.time_limit = 0.2;
  const auto result = run_decomposition_search(config, ramp(81), 4, 3, 5, 1, make_basis_state_generator(4, 3, -1));
  EXPECT_EQ(result.stop, SearchStop::time);
  EXPECT_GE(result.seconds, 0.2);
  EXPECT_GT(result.proposals, 0);
}

// The search's worker threads that have called the generator and not yet ended: a
// thread's first call registers it, its exit (thread-local destruction, complete
// before its join returns) removes it.
std::atomic<int> live_workers{0};
// Counts registrations and is never lowered. It keeps the final check from passing emptily, since
// live_workers would also be zero if no worker had ever called the generator.
std::atomic<int> workers_seen{0};

struct WorkerPresence {
  WorkerPresence() {
    ++live_workers;
    ++workers_seen;
  }
  ~WorkerPresence() { --live_workers; }
  // A copy would lower live_workers on destruction without having raised it, so copying is ruled
  // out.
  WorkerPresence(const WorkerPresence&) = delete;
  WorkerPresence& operator=(const WorkerPresence&) = delete;
};

// Interrupts a run whose budget is far too large to finish and checks, once the exception arrives,
// that no registered worker is alive. The generator and its counters are locals captured by
// reference, so a worker that outlived the call would use destroyed objects.
TEST(Interrupt, StopsOnceEveryWorkerHasEnded) {
  // Cycles of ten proposals restart constantly, so a worker still running would
  // keep calling the generator.
  DecompositionSearchConfig config = budget(1000000000);
  config.cycle_length = 10;
  config.stall_length = 1;
  std::atomic<long> calls{0};
  const auto plain = make_basis_state_generator(4, 3, -1);
  const std::thread::id caller = std::this_thread::get_id();
  const BasisStateGenerator counting = [&](Rng& rng) {
    // The calling thread is left out because its thread-local object would live on after the
    // search returns and hold live_workers above zero.
    if (std::this_thread::get_id() != caller) {
      // Constructed the first time each thread passes here and skipped on its later calls, so a
      // worker is counted once.
      thread_local const WorkerPresence presence;
    }
    ++calls;
    return plain(rng);
  };
  // Like a signal check, the interrupt is reported once only.
  int polls = 0;
  // The callback returns true on the third poll only. A search that saw it and then polled again
  // to confirm would be told false, so one true answer has to be enough, and the count of exactly
  // 3 shows that polling ends there.
  EXPECT_THROW(run_decomposition_search(config, ramp(81), 4, 3, 3, 1, counting, [&] { return ++polls == 3; }),
               SearchInterrupted);
  EXPECT_EQ(polls, 3);
  EXPECT_GT(workers_seen.load(), 0);
  EXPECT_EQ(live_workers.load(), 0);
  EXPECT_GT(calls.load(), 0);
}

TEST(Failures, AnExceptionOfAWorkerIsRethrown) {
  const auto plain = make_basis_state_generator(2, 3, -1);
  std::atomic<int> calls{0};
  const BasisStateGenerator failing = [&](Rng& rng) {
    // The counter is atomic and equals 500 for exactly one call, so a single worker fails while
    // the others carry on. The search has to bring that exception to the calling thread, because
    // one that leaves a std::thread's function terminates the program.
    if (++calls == 500) throw std::runtime_error("generator failed");
    return plain(rng);
  };
  DecompositionSearchConfig config = budget(100000000);
  // Short cycles make restarts frequent, so the generator reaches its 500th call long before the
  // budget ends, and the zero tolerance keeps an approximate match from stopping the run first.
  config.cycle_length = 10;
  config.stall_length = 1;
  config.tolerance = 0.0;
  EXPECT_THROW(run_decomposition_search(config, ramp(9), 2, 3, 2, 1, failing), std::runtime_error);
  // The states have 4 amplitudes where the target has 9. This can only be noticed once a state has
  // been drawn, unlike the call below, which passes no generator at all.
  const BasisStateGenerator short_states = [](Rng&) { return StateVector(4, 1.0); };
  EXPECT_THROW(run_decomposition_search(config, ramp(9), 2, 3, 2, 1, short_states), std::invalid_argument);
  EXPECT_THROW(run_decomposition_search(config, ramp(9), 2, 3, 2, 1, {}), std::invalid_argument);
}

// A decade is the floor of log10 of the best relative residual: going from 0.3 to 0.2 stays in
// decade -1 and is not reported, while 0.05 opens decade -2 and is.
TEST(Progress, ReportsTheFirstRoundAndEachNewDecade) {
  std::vector<double> reported;
  std::vector<std::int64_t> rounds;
  const StateVector target = planted_target(3, 2, 2, 9);
  const auto result = run_decomposition_search(
      budget(2000000), target, 3, 2, 2, 9, make_basis_state_generator(3, 2, -1), {},
      [&](std::int64_t round, std::int64_t, double, double best) {
        rounds.push_back(round);
        reported.push_back(best);
      });
  ASSERT_EQ(result.stop, SearchStop::exact);
  // Fatal because front() and back() on an empty vector are undefined.
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(rounds.front(), 1);
  // The exact result must itself be reported, in the round that ended the search and with the very
  // residual that is returned.
  EXPECT_EQ(rounds.back(), result.rounds);
  EXPECT_EQ(reported.back(), result.relative_residual);
  // The decades must fall strictly. A residual of exactly zero fits as well, since its logarithm
  // is minus infinity, below every finite decade.
  for (std::size_t i = 1; i < reported.size(); ++i) {
    EXPECT_LT(std::floor(std::log10(reported[i])), std::floor(std::log10(reported[i - 1])));
  }
}

}  // namespace
}  // namespace corvex

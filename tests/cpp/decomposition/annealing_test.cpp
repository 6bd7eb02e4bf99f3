// Tests of the annealing search: checks, moves, chains and the multi-chain driver.
#include "core/decomposition/annealing_driver.hpp"
#include "core/runtime/cpu_count.hpp"
#include "reference_linear_algebra.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace corvex {
namespace {

// Checks the annealing search from its parts up to the parallel driver, always with fixed seeds so
// a run can be repeated. A small local generator supplies basis states, and a smooth dense vector
// serves as the usual target. The move tests check that the basis and the least-squares workspace
// stay equal through proposals and reverts, since costs are computed from that workspace. The
// chain tests compare traces, logs and costs with values computed separately. The driver tests
// then replay single chains by seed and expect the multi-chain result to agree with them exactly,
// so a change in the number or order of random draws shared by both goes unnoticed there, while a
// change in seeding does not.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A computational basis state with a random phase: enough of a generator for the
// chain's bookkeeping, and independent of the module's generator.
BasisStateGenerator basis_state_generator(std::size_t length) {
  return [length](Rng& rng) {
    StateVector state(length);
    // Both bounds of uniform_int are inclusive, hence length - 1 and 3. The right side of an
    // assignment is evaluated first, so the phase is drawn before the position; swapping the two
    // changes the states a given seed yields.
    state[uniform_int(rng, 0, static_cast<std::int64_t>(length) - 1)] = omega_powers(4)[uniform_int(rng, 0, 3)];
    return state;
  };
}

// Gives a unit vector with no zero amplitude, because the real part 1 + i is at least 1. A few
// computational basis states therefore cannot fit it exactly, unless they cover its whole length.
// For length 4 the squared magnitudes are 2, 4.25, 9 and 16.25, so the entries are divided by
// sqrt(31.5).
StateVector normalized_ramp(std::size_t length) {
  StateVector state(length);
  double norm = 0;
  for (std::size_t i = 0; i < length; ++i) {
    state[i] = Complex(1.0 + i, 0.5 * i - 1.0);
    norm += std::norm(state[i]);
  }
  for (auto& a : state) a /= std::sqrt(norm);
  return state;
}

// Captures what is written to std::cerr while it lives.
class CerrCapture {
 public:
  // Relies on the member order: buffer_ is declared first and so already exists when its stream
  // buffer is handed to std::cerr. The old buffer is kept in previous_ for the destructor.
  CerrCapture() : previous_(std::cerr.rdbuf(buffer_.rdbuf())) {}
  // Runs before buffer_ is destroyed, so std::cerr is never left pointing at a dead buffer, even
  // when a test leaves early through an assertion or an exception.
  ~CerrCapture() { std::cerr.rdbuf(previous_); }
  std::string text() const { return buffer_.str(); }

 private:
  std::ostringstream buffer_;
  std::streambuf* previous_;
};

struct ValidationCase {
  std::string name;
  // Receives the whole argument set by reference, so a case states only what differs from the
  // valid starting values.
  std::function<void(SAConfig&, StateVector&, int&, int&, int&, std::vector<StateVector>&)> change;
  std::string message;  // empty: the arguments pass
};

class Validation : public ::testing::TestWithParam<ValidationCase> {};

// Starts from arguments that pass, lets the case alter them, and compares the exception text
// exactly. Rewording a message in the validator therefore breaks the matching case.
TEST_P(Validation, FirstFailingRuleGivesItsMessage) {
  SAConfig config;
  // The length 8 equals p to the power n, 2^3. The state is not normalized, and the unchanged case
  // shows that this is accepted.
  StateVector target(8, Complex(1, 0));
  int n = 3, p = 2, k = 2;
  std::vector<StateVector> basis;
  GetParam().change(config, target, n, p, k, basis);
  if (GetParam().message.empty()) {
    EXPECT_NO_THROW(validate_sa_arguments(config, target, n, p, k, basis));
    return;
  }
  try {
    validate_sa_arguments(config, target, n, p, k, basis);
    // Reached only if nothing was thrown. An exception of another type is not caught below and
    // makes the test fail as well.
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

// Cases that break two rules at once pin the order of the checks: an empty target is reported
// before n = 0, a bad clifford_ratio before num_chains = 0, and a bad cooling_rate before an
// infinite amplitude. The boundary pairs fix which ends are open: probabilities 0.6 + 0.4 pass
// while 0.6 + 0.41 do not. The names become test names, so they must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, Validation,
    ::testing::Values(
        ValidationCase{"defaults", [](auto&...) {}, ""},
        ValidationCase{"empty_target_before_n",
                       [](SAConfig&, StateVector& t, int& n, auto&...) { t.clear(), n = 0; },
                       "target must be non-empty."},
        ValidationCase{"n_zero", [](SAConfig&, StateVector&, int& n, auto&...) { n = 0; }, "n_orig must be positive."},
        ValidationCase{"p_one", [](SAConfig&, StateVector&, int&, int& p, auto&...) { p = 1; },
                       "p_prime must be at least 2."},
        ValidationCase{"k_zero", [](SAConfig&, StateVector&, int&, int&, int& k, auto&) { k = 0; },
                       "k_subset_size must be positive."},
        ValidationCase{"fixed_dimension_low", [](SAConfig& c, auto&...) { c.fixed_dimension = -2; },
                       "fixed_dimension must be -1 or between 0 and n_orig."},
        ValidationCase{"fixed_dimension_high", [](SAConfig& c, auto&...) { c.fixed_dimension = 4; },
                       "fixed_dimension must be -1 or between 0 and n_orig."},
        ValidationCase{"fixed_dimension_n", [](SAConfig& c, auto&...) { c.fixed_dimension = 3; }, ""},
        ValidationCase{"basis_too_many",
                       [](SAConfig&, StateVector&, int&, int&, int&, std::vector<StateVector>& b) {
                         // Three entries against k = 2, with the right length, so that the count
                         // is the only fault.
                         b.assign(3, StateVector(8));
                       },
                       "initial_basis must be empty or have k_subset_size entries."},
        ValidationCase{"basis_entry_short",
                       [](SAConfig& c, StateVector&, int&, int&, int&, std::vector<StateVector>& b) {
                         // Two entries satisfy the count rule, which leaves the second one's
                         // length of 7 as the first fault.
                         b = {StateVector(8), StateVector(7)};
                         c.cooling_rate = 2;  // a later rule does not matter
                       },
                       "every initial_basis entry must have the same length as target."},
        ValidationCase{"temperature_nan", [](SAConfig& c, auto&...) { c.initial_temperature = kNaN; },
                       "initial_temperature must be positive."},
        ValidationCase{"temperature_zero", [](SAConfig& c, auto&...) { c.initial_temperature = 0; },
                       "initial_temperature must be positive."},
        ValidationCase{"min_temperature_zero", [](SAConfig& c, auto&...) { c.min_temperature = 0; }, ""},
        ValidationCase{"min_temperature_negative", [](SAConfig& c, auto&...) { c.min_temperature = -1e-9; },
                       "min_temperature must be non-negative."},
        ValidationCase{"cooling_one", [](SAConfig& c, auto&...) { c.cooling_rate = 1.0; },
                       "cooling_rate must be in the open interval (0, 1)."},
        ValidationCase{"cooling_nan", [](SAConfig& c, auto&...) { c.cooling_rate = kNaN; },
                       "cooling_rate must be in the open interval (0, 1)."},
        ValidationCase{"cooling_close_to_one", [](SAConfig& c, auto&...) { c.cooling_rate = 0.999999; }, ""},
        ValidationCase{"iterations_zero", [](SAConfig& c, auto&...) { c.num_iterations_at_temp = 0; },
                       "num_iterations_at_temp must be positive."},
        ValidationCase{"atol_infinite", [](SAConfig& c, auto&...) { c.atol = kInf; },
                       "rtol and atol must be non-negative finite values."},
        ValidationCase{"rtol_negative", [](SAConfig& c, auto&...) { c.rtol = -1; },
                       "rtol and atol must be non-negative finite values."},
        ValidationCase{"probabilities_sum_one",
                       [](SAConfig& c, auto&...) { c.two_func_perturb_prob = 0.6, c.random_replace_prob = 0.4; }, ""},
        ValidationCase{"probabilities_sum_above_one",
                       [](SAConfig& c, auto&...) { c.two_func_perturb_prob = 0.6, c.random_replace_prob = 0.41; },
                       "move probabilities must be in [0, 1] and sum to at most 1."},
        ValidationCase{"replace_probability_nan", [](SAConfig& c, auto&...) { c.random_replace_prob = kNaN; },
                       "move probabilities must be in [0, 1] and sum to at most 1."},
        ValidationCase{"clifford_ratio_high", [](SAConfig& c, auto&...) { c.clifford_ratio = 1.5; },
                       "clifford_ratio must be in [0, 1]."},
        ValidationCase{"early_exit_infinite", [](SAConfig& c, auto&...) { c.early_exit_threshold = kInf; },
                       "early_exit_threshold must be non-negative."},
        ValidationCase{"chains_zero", [](SAConfig& c, auto&...) { c.num_chains = 0; },
                       "num_chains must be positive."},
        ValidationCase{"chains_last", [](SAConfig& c, auto&...) { c.num_chains = 0, c.clifford_ratio = -1; },
                       "clifford_ratio must be in [0, 1]."},
        ValidationCase{"target_nan", [](SAConfig&, StateVector& t, auto&...) { t[5] = Complex(1, kNaN); },
                       "target holds a non-finite amplitude (nanj) at index 5."},
        ValidationCase{"amplitudes_last",
                       [](SAConfig& c, StateVector& t, auto&...) { t[0] = kInf, c.cooling_rate = 2; },
                       "cooling_rate must be in the open interval (0, 1)."},
        ValidationCase{"basis_entry_infinite",
                       [](SAConfig&, StateVector&, int&, int&, int&, std::vector<StateVector>& b) {
                         // The count and lengths are right, so the check gets as far as scanning
                         // amplitudes. All-zero states do not trip an earlier rule.
                         b = {StateVector(8), StateVector(8)};
                         // Only the real part is infinite, and the message names just that part as
                         // -inf. The target case above has its NaN in the imaginary part and
                         // expects the j suffix instead.
                         b[1][3] = -kInf;
                       },
                       "initial_basis[1] holds a non-finite amplitude (-inf) at index 3."}),
    [](const auto& info) { return info.param.name; });

TEST(UniformReal, OneOutputScaledIntoTheUnitInterval) {
  // Two generators with the same seed run in step, so copy() returns the raw output that
  // uniform_real has just consumed. If uniform_real drew twice, the two would drift apart and the
  // following comparisons would fail.
  Rng rng(5), copy(5);
  for (int i = 0; i < 1000; ++i) {
    const double u = uniform_real(rng);
    EXPECT_EQ(u, static_cast<double>(copy()) * 5.421010862427522e-20);
    EXPECT_LT(u, 1.0);
  }
}

TEST(SupportDimensions, CountsAmplitudesAboveTheFloor) {
  // With p = 3 the dimension is the base-3 logarithm of the support size. The first state gets 1
  // amplitude and so dimension 0, the second has 9 and dimension 2, the third gets 3 that count
  // and dimension 1.
  std::vector<StateVector> basis{StateVector(9), StateVector(9, Complex(1.0 / 3, 0)), StateVector(9)};
  basis[0][4] = 1.0;
  basis[2][0] = basis[2][4] = basis[2][8] = 1e-3;
  // Counting this one would make the support 4, which is not a power of 3.
  basis[2][1] = 1e-6;  // below the floor
  EXPECT_EQ(support_dimensions(basis, 3), (std::vector<int>{0, 2, 1}));
  // A state with no amplitude above the floor has no logarithm to take; it is reported as
  // dimension 0.
  EXPECT_EQ(support_dimensions({StateVector(9)}, 3), std::vector<int>{0});
}

// Fixture: a working basis and its workspace, kept in step by the moves.
class Moves : public ::testing::Test {
 protected:
  // The states must have p^n = 2^3 = 8 amplitudes, which is the length used for the target and the
  // generator below. Change them together.
  static constexpr int n = 3, p = 2, k = 3;
  // The basis is drawn first, then copied column by column into a workspace sized for k states.
  // The moves expect both to be equal on entry and keep them so.
  void SetUp() override {
    target = normalized_ramp(8);
    Rng rng(11);
    for (int i = 0; i < k; ++i) basis.push_back(generator(rng));
    workspace = std::make_unique<LeastSquaresWorkspace>(make_least_squares_workspace(target, k));
    for (int i = 0; i < k; ++i) set_least_squares_basis_column(*workspace, i, basis[i]);
  }
  // Column i of the workspace holds basis state i.
  void expect_workspace_matches_basis() {
    for (int i = 0; i < k; ++i) {
      for (std::size_t r = 0; r < basis[i].size(); ++r) {
        // Compared without a tolerance because a column is a copy of its state, not a recomputed
        // value. A failing ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(workspace->basis_matrix(static_cast<Eigen::Index>(r), i), basis[i][r]);
      }
    }
  }
  SAConfig config;
  StateVector target;
  BasisStateGenerator generator = basis_state_generator(8);
  std::vector<StateVector> basis;
  std::unique_ptr<LeastSquaresWorkspace> workspace;
};

// The probabilities leave 1 - 0.3 - 0.4 = 0.3 for the single-state move, so all three kinds occur
// and are checked in one walk.
TEST_F(Moves, ProposeAndRevertKeepBasisAndWorkspaceInStep) {
  config.random_replace_prob = 0.3;
  config.two_func_perturb_prob = 0.4;
  Rng rng(3);
  // Indexed by move_type, whose values are 0 for replacement, 1 for the two-state move and 2 for
  // the single-state move.
  std::vector<int> kinds(3);
  for (int step = 0; step < 200; ++step) {
    const auto before = basis;
    MoveRecord record = propose_move(config, n, p, k, rng, generator, basis, *workspace);
    ++kinds[record.move_type];
    // An upper bound only: a proposal that came to nothing records no index.
    EXPECT_LE(record.indices.size(), record.move_type == two_func_perturb ? 2u : 1u);
    for (std::size_t i = 0; i < basis.size(); ++i) {
      const bool changed = std::find(record.indices.begin(), record.indices.end(), int(i)) != record.indices.end();
      if (!changed) {
        // A state that is altered but missing from the record could not be put back by
        // revert_move, so the record must name whatever changed.
        EXPECT_EQ(basis[i], before[i]);
      }
    }
    expect_workspace_matches_basis();
    // Even steps are undone and odd steps kept, so that reverting is also tried from states that
    // earlier moves have reshaped. The restored basis must be equal bit for bit.
    if (step % 2 == 0) {
      revert_move(record, basis, *workspace);
      EXPECT_EQ(basis, before);
      expect_workspace_matches_basis();
    }
  }
  // About 60, 80 and 60 of the 200 steps are expected, so the bound of 20 leaves wide room for
  // chance.
  for (int count : kinds) EXPECT_GT(count, 20);
}

TEST_F(Moves, KindsFollowTheProbabilities) {
  Rng rng(8);
  // Collects the kinds met in 300 proposals. Nothing is reverted, so the fixture's basis and rng
  // carry over from one call to the next. The size is passed as k, although the basis still holds
  // three states.
  const auto kinds_seen = [&](const SAConfig& c, int size, const BasisStateGenerator& g) {
    std::set<int> seen;
    for (int step = 0; step < 300; ++step) seen.insert(propose_move(c, n, p, size, rng, g, basis, *workspace).move_type);
    return seen;
  };
  SAConfig never_replace;
  never_replace.random_replace_prob = 0;
  never_replace.two_func_perturb_prob = 0.5;
  // At a probability of one half, missing a kind in 300 steps is practically impossible, so the
  // set can be compared exactly.
  EXPECT_EQ(kinds_seen(never_replace, k, generator), (std::set<int>{1, 2}));
  SAConfig always_two;
  always_two.random_replace_prob = 0.5;
  // The two probabilities sum to 1 and leave nothing for the single-state move.
  always_two.two_func_perturb_prob = 0.5;
  EXPECT_EQ(kinds_seen(always_two, k, generator), (std::set<int>{0, 1}));
  // With no generator the two-state move takes the whole mass; with k = 1 it never comes.
  EXPECT_EQ(kinds_seen(always_two, k, BasisStateGenerator{}), (std::set<int>{1}));
  EXPECT_EQ(kinds_seen(never_replace, 1, BasisStateGenerator{}), (std::set<int>{2}));
}

TEST_F(Moves, DegenerateProposalChangesNothing) {
  // For p = 2 the projector I - P annihilates the +1 eigenvectors of P; with the
  // all-ones state and only X letters half the proposals vanish. Any degenerate one
  // must leave no trace.
  basis.assign(k, StateVector(8, Complex(1 / std::sqrt(8.0), 0)));
  // The assignment above bypassed the moves, so the columns must be reloaded by hand or the
  // workspace would still hold the states from SetUp.
  for (int i = 0; i < k; ++i) set_least_squares_basis_column(*workspace, i, basis[i]);
  // With both probabilities at zero only the single-state move remains, the one this test is
  // about.
  config.random_replace_prob = 0;
  config.two_func_perturb_prob = 0;
  Rng rng(1);
  int degenerate = 0;
  for (int step = 0; step < 100; ++step) {
    const auto before = basis;
    MoveRecord record = propose_move(config, n, p, k, rng, generator, basis, *workspace);
    EXPECT_EQ(record.move_type, single_func_perturb);
    // An empty index list is how a record marks a degenerate proposal; its move_type is still set.
    if (record.indices.empty()) {
      ++degenerate;
      EXPECT_EQ(basis, before);
    }
    // Called for both outcomes. It returns the basis to the uniform state, so each step tries a
    // fresh proposal from the same start, and for an empty record it has nothing to undo.
    revert_move(record, basis, *workspace);
  }
  EXPECT_GT(degenerate, 0);
}

TEST_F(Moves, FixedDimensionGatesKeepTheSupportSize) {
  config.fixed_dimension = 1;
  Rng rng(4);
  StateVector state(8);
  // Two equal amplitudes give a support of 2 = 2^1, the dimension fixed above. The start must
  // already have it, since the loop checks that the size is kept, not that it is reached.
  state[0] = state[5] = Complex(1 / std::sqrt(2.0), 0);
  for (int step = 0; step < 200; ++step) {
    // The output is fed back in, so a small leak of amplitude into other positions would build up
    // over the steps and show.
    state = perturb_state(config, n, p, rng, state);
    EXPECT_EQ(support_dimensions({state}, p), std::vector<int>{1});
  }
}

TEST_F(Moves, WrongLengthFromGeneratorIsRefused) {
  config.random_replace_prob = 1.0;
  // A replacement is now certain, so the first proposal is bound to call the generator with its
  // states of length 7 instead of 8.
  config.two_func_perturb_prob = 0.0;
  Rng rng(2);
  const BasisStateGenerator short_states = [](Rng&) { return StateVector(7, Complex(1, 0)); };
  EXPECT_THROW(propose_move(config, n, p, k, rng, short_states, basis, *workspace), std::invalid_argument);
  // With no initial basis the chain has to draw its starting states from the same generator, so
  // the bad length is met there too.
  EXPECT_THROW(run_sa_chain(config, target, n, p, k, {}, 1, short_states, false), std::invalid_argument);
}

// A short schedule: seven temperatures of 20 proposals, 140 in total. The eighth would be
// 0.00078125, below the floor of 0.001.
SAConfig quick_config() {
  SAConfig config;
  config.initial_temperature = 0.1;
  config.cooling_rate = 0.5;
  config.num_iterations_at_temp = 20;
  config.min_temperature = 1e-3;
  config.enable_tracing = true;
  // The exit compares cost <= threshold, so zero stops a chain only on a cost of exactly 0.
  config.early_exit_threshold = 0.0;
  return config;
}

TEST(Chain, NoLevelWhenTheStartIsAlreadyCold) {
  SAConfig config = quick_config();
  // Start and floor are equal, so not a single level runs: a level needs a temperature strictly
  // above the floor.
  config.initial_temperature = config.min_temperature = 1e-05;
  const StateVector target = normalized_ramp(8);
  std::vector<StateVector> initial{StateVector(8), StateVector(8)};
  initial[0][0] = initial[1][7] = 1.0;
  CerrCapture capture;
  const SAResult result = run_sa_chain(config, target, 3, 2, 2, initial, 9, basis_state_generator(8), true);
  EXPECT_EQ(result.basis, initial);
  EXPECT_TRUE(result.trace.empty());
  const auto fit = least_squares_solve(target, initial, config.rtol, config.atol);
  // Exact equality holds because the chain is expected to solve the same problem once with the
  // same tolerances.
  EXPECT_EQ(result.cost, fit.residual_norm);
  EXPECT_EQ(result.error, result.cost);
  EXPECT_EQ(result.coefficients, fit.coefficients);
  // Built with default stream formatting, so the doubles are rounded to the same six digits as in
  // the log.
  std::ostringstream expected;
  expected << "SA Pauli Expansion Initial (k=2): Temp=1e-05, Cost=" << fit.residual_norm
           << ", Error=" << fit.residual_norm << "\nFinished SA for k=2. Best cost: " << fit.residual_norm
           << ", Best error: " << fit.residual_norm << "\n";
  EXPECT_EQ(capture.text(), expected.str());
}

TEST(Chain, EarlyExitAfterTheFirstProposalWhenTheStartFits) {
  SAConfig config = quick_config();
  config.early_exit_threshold = 1e-9;
  StateVector target(4);
  target[1] = 1.0;
  // The only basis state is the target itself, which makes the starting cost 0.
  std::vector<StateVector> initial{target};
  CerrCapture capture;
  const SAResult result = run_sa_chain(config, target, 2, 2, 1, initial, 1, basis_state_generator(4), true);
  // The threshold is tested after a proposal, not before the first one, hence one record and not
  // none. The best cost stays 0 whatever that proposal did.
  EXPECT_EQ(result.trace.size(), 1u);
  EXPECT_EQ(result.cost, 0.0);
  EXPECT_NE(capture.text().find("  Reached early exit threshold (0 <= 1e-09). Ending SA early!\n"),
            std::string::npos);
}

TEST(Chain, TraceFollowsTheSchedule) {
  const SAConfig config = quick_config();  // levels at 0.1, 0.05, ..., 0.0015625: 7 levels
  const StateVector target = normalized_ramp(9);
  const SAResult result = run_sa_chain(config, target, 2, 3, 2, {}, 5, basis_state_generator(9), false);
  // Seven levels of 20 proposals, with one record per proposal whether or not it was accepted.
  ASSERT_EQ(result.trace.size(), 7u * 20u);
  double best = kInf;
  for (std::size_t i = 0; i < result.trace.size(); ++i) {
    const TraceRecord& record = result.trace[i];
    EXPECT_EQ(record.iteration, static_cast<int>(i));
    // The index i - i % 20 is the first record of the same level: for i = 47 it is 40. The
    // temperature may change only between levels.
    EXPECT_EQ(record.temperature, result.trace[i - i % 20].temperature);
    EXPECT_LE(record.best_cost, best);
    best = record.best_cost;
    EXPECT_LE(record.best_cost, record.current_cost);
    // One support dimension per basis state, and k is 2.
    EXPECT_EQ(record.k_values.size(), 2u);
  }
  // Six halvings of 0.1 lead to the seventh level. Halving is exact in binary floating point, so
  // no tolerance is needed.
  EXPECT_EQ(result.trace.back().temperature, 0.1 * 0.5 * 0.5 * 0.5 * 0.5 * 0.5 * 0.5);
  EXPECT_EQ(result.cost, result.trace.back().best_cost);
  // The best basis reproduces its cost.
  EXPECT_NEAR(least_squares_solve(target, result.basis, 1e-5, 1e-8).residual_norm, result.cost, 1e-12);
}

TEST(Chain, ScheduleWithZeroFloorEnds) {
  SAConfig config = quick_config();
  // Cooling by 0.9 need not reach zero: with gradual underflow, 4 times the smallest subnormal
  // becomes 3.6 times it and rounds back to 4. The chain must have another way to end, or this
  // test hangs.
  config.min_temperature = 0;
  config.cooling_rate = 0.9;
  // One proposal per level, as the schedule passes through thousands of levels before the
  // temperature underflows.
  config.num_iterations_at_temp = 1;
  config.enable_tracing = false;
  const SAResult result = run_sa_chain(config, normalized_ramp(4), 2, 2, 1, {}, 1, basis_state_generator(4), false);
  EXPECT_TRUE(std::isfinite(result.cost));
}

TEST(Chain, NonFiniteTargetIsRefused) {
  SAConfig config = quick_config();
  StateVector target = normalized_ramp(4);
  // Covers a NaN in the real part and an infinity in the imaginary part. The chain is called
  // directly, so it must refuse them without help from the driver.
  for (const Complex bad : {Complex(kNaN, 0), Complex(0, kInf)}) {
    target[2] = bad;
    EXPECT_THROW(run_sa_chain(config, target, 2, 2, 2, {}, 3, basis_state_generator(4), false), std::invalid_argument);
  }
}

// Independent of the solver: ||(I - P) target|| with P the projector onto the span of
// the basis, from the left singular vectors of singular values above 1e-10 of the
// largest (the solver's rank rule).
double distance_to_span(const StateVector& target, const std::vector<StateVector>& basis) {
  Eigen::MatrixXcd matrix(static_cast<Eigen::Index>(target.size()), static_cast<Eigen::Index>(basis.size()));
  for (std::size_t j = 0; j < basis.size(); ++j) {
    for (std::size_t i = 0; i < target.size(); ++i) matrix(i, j) = basis[j][i];
  }
  return test_support::distance_to_span(matrix, Eigen::Map<const Eigen::VectorXcd>(target.data(), matrix.rows()),
                                        1e-10);
}

// The test generator draws phased unit vectors, so with 3 states of length 4 (or
// fewer unit vectors than states) the basis is often dependent: two equal states up to
// a phase. Every cost must still be the distance from the target to the span.
struct DependentCase {
  const char* name;
  std::size_t length;
  int k;
  std::vector<StateVector> initial;
};

class DependentBases : public ::testing::TestWithParam<DependentCase> {};

TEST_P(DependentBases, CostIsTheDistanceToTheSpan) {
  const auto& c = GetParam();
  // Keeps 2^n equal to the length for the two lengths in use, 4 and 2. A case with another length
  // needs its own n.
  const int n = c.length == 4 ? 2 : 1;
  const StateVector target = normalized_ramp(c.length);
  for (std::uint64_t seed = 0; seed < 4; ++seed) {
    const SAResult result = run_sa_chain(quick_config(), target, n, 2, c.k, c.initial, seed,
                                         basis_state_generator(c.length), false);
    ASSERT_EQ(result.basis.size(), static_cast<std::size_t>(c.k));
    // Tests the cost against the geometry of the span, which is the same whichever of several
    // dependent states the solver relies on.
    EXPECT_NEAR(result.cost, distance_to_span(target, result.basis), 1e-12);
    // Rebuilds the fit from the returned coefficients. Dependent states allow many coefficient
    // vectors, so only the residual they produce is compared, never the coefficients themselves.
    Eigen::VectorXcd fitted = Eigen::VectorXcd::Zero(static_cast<Eigen::Index>(c.length));
    for (int j = 0; j < c.k; ++j) {
      fitted += result.coefficients[j] * Eigen::Map<const Eigen::VectorXcd>(result.basis[j].data(), fitted.size());
    }
    EXPECT_NEAR(result.cost, (Eigen::Map<const Eigen::VectorXcd>(target.data(), fitted.size()) - fitted).norm(), 1e-12);
    for (const TraceRecord& record : result.trace) ASSERT_TRUE(std::isfinite(record.current_cost));
  }
}

// Three positions drawn from four are all different in only 24 of 64 cases, so a random start is
// dependent more often than not. Three states of length 2 are dependent in any case, and the
// identical start has rank 1 from the outset.
INSTANTIATE_TEST_SUITE_P(
    Cases, DependentBases,
    ::testing::Values(DependentCase{"RandomStart", 4, 3, {}},
                      DependentCase{"MoreStatesThanAmplitudes", 2, 3, {}},
                      DependentCase{"IdenticalStart", 4, 2, {StateVector{0, 1, 0, 0}, StateVector{0, 1, 0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Driver, ChainZeroOfManyEqualsTheSingleChain) {
  SAConfig config = quick_config();
  const StateVector target = normalized_ramp(8);
  const auto generator = basis_state_generator(8);
  const SAResult single = run_sa_pauli_expansion(config, target, 3, 2, 2, {}, 7, generator);
  // Called with the driver's own seed: chain 0 uses it without an offset.
  const SAResult chain0 = run_sa_chain(config, target, 3, 2, 2, {}, 7, generator, false);
  EXPECT_EQ(single.basis, chain0.basis);
  EXPECT_EQ(single.trace.size(), chain0.trace.size());
  // Chain 1 of seed 2^64 - 1 runs with seed 1000002.
  config.num_chains = 2;
  // A least-squares residual cannot exceed the norm of the target, which is 1 here, so any cost is
  // under this threshold.
  config.early_exit_threshold = 10.0;  // both chains stop after one proposal
  CerrCapture capture;
  // The seed of chain 1 is the base seed plus 1000003 in unsigned 64-bit arithmetic. From 2^64 - 1
  // the sum wraps around to 1000002.
  const SAResult wrapped = run_sa_pauli_expansion(config, target, 3, 2, 2, {}, ~0ULL, generator);
  const SAResult c0 = run_sa_chain(config, target, 3, 2, 2, {}, ~0ULL, generator, false);
  const SAResult c1 = run_sa_chain(config, target, 3, 2, 2, {}, 1000002, generator, false);
  EXPECT_EQ(wrapped.cost, std::min(c0.cost, c1.cost));
  // The comparison is strict, so on equal costs the lower chain number wins.
  EXPECT_EQ(wrapped.basis, c1.cost < c0.cost ? c1.basis : c0.basis);
}

TEST(Driver, ManyChainsPickTheLowestCostAndLogInOrder) {
  SAConfig config = quick_config();
  config.num_chains = 9;
  config.enable_tracing = false;
  const StateVector target = normalized_ramp(8);
  const auto generator = basis_state_generator(8);
  std::string log;
  SAResult result;
  {
    // The inner scope restores std::cerr before the reference chains run and before any assertion
    // reports.
    CerrCapture capture;
    result = run_sa_pauli_expansion(config, target, 3, 2, 2, {}, 100, generator);
    log = capture.text();
  }
  // Independent scan over the chains, one by one, with the strict tie-break.
  SAResult best;
  best.cost = kInf;
  int winner = -1;
  std::ostringstream chain_lines;
  for (int c = 0; c < 9; ++c) {
    // Chain c must depend on nothing but its seed, 100 + c * 1000003. State shared between
    // parallel chains would make this sequential replay differ.
    SAResult r = run_sa_chain(config, target, 3, 2, 2, {}, 100 + c * 1000003ULL, generator, false);
    chain_lines << "  Chain " << c << " finished: cost=" << r.cost << ", error=" << r.error << "\n";
    if (best.cost > r.cost) best = r, winner = c;
  }
  EXPECT_GE(winner, 0);
  EXPECT_EQ(result.cost, best.cost);
  EXPECT_EQ(result.basis, best.basis);
  EXPECT_EQ(result.coefficients, best.coefficients);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(log.rfind("Launching 9 parallel SA chains for k=2...\nSA Pauli Expansion Initial (k=2)", 0), 0u);
  std::ostringstream tail;
  tail << chain_lines.str() << "Best across 9 chains: cost=" << best.cost << ", error=" << best.error << "\n";
  // Without this guard the subtraction below would wrap around for a short log and substr would
  // throw.
  ASSERT_GE(log.size(), tail.str().size());
  // The finish lines must come in chain order, whichever thread ended first. Progress text between
  // the head and this tail is not compared.
  EXPECT_EQ(log.substr(log.size() - tail.str().size()), tail.str());
}

TEST(Driver, ManyChainsRunOnABoundedSetOfWorkerThreads) {
  SAConfig config = quick_config();
  config.num_chains = 40;
  config.enable_tracing = false;
  std::mutex mutex;
  std::set<std::thread::id> threads;
  const auto plain = basis_state_generator(4);
  const BasisStateGenerator recording = [&](Rng& rng) {
    {
      // The generator is called from several workers at once, and std::set must not be modified
      // concurrently. The lock ends before the state is made, so that work still runs in parallel.
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    }
    return plain(rng);
  };
  CerrCapture capture;
  run_sa_pauli_expansion(config, normalized_ramp(4), 2, 2, 1, {}, 1, recording);
  // An upper bound, because a worker may find no chain left to run and then never appears in the
  // set.
  EXPECT_LE(threads.size(), static_cast<std::size_t>(usable_cpu_count()));
  // The calling thread must leave the chains to the workers, even though it waits for them.
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(Driver, ExceptionOfAChainIsRethrownAfterTheEarlierChainsAreReported) {
  SAConfig config = quick_config();
  config.num_chains = 4;
  const StateVector target = normalized_ramp(4);
  // Chain 2 (seed 2 * 1000003) fails inside its generator.
  const std::uint64_t failing_seed = 2 * 1000003ULL;
  // Recognises chain 2 by comparing the next output with the first output of a generator seeded
  // like that chain. This works only if the chain calls the generator before it draws anything
  // else, which the empty initial basis below brings about.
  const BasisStateGenerator fussy = [failing_seed](Rng& rng) {
    Rng probe(failing_seed);
    if (rng() == probe()) throw std::runtime_error("generator failed");
    return StateVector{1, 0, 0, 0};
  };
  CerrCapture capture;
  // The original exception type must survive the passage from the worker to the caller.
  EXPECT_THROW(run_sa_pauli_expansion(config, target, 2, 2, 1, {}, 0, fussy), std::runtime_error);
  const std::string log = capture.text();
  EXPECT_NE(log.find("  Chain 1 finished"), std::string::npos);
  // Reporting stops at the failing chain, and with no complete set of results there is no summary
  // line either.
  EXPECT_EQ(log.find("  Chain 2"), std::string::npos);
  EXPECT_EQ(log.find("Best across"), std::string::npos);
}

TEST(Driver, EmptyGeneratorNeedsAnInitialBasis) {
  // The last argument is an empty std::function. With no initial basis either, there is no source
  // for the starting states.
  EXPECT_THROW(run_sa_pauli_expansion(quick_config(), normalized_ramp(4), 2, 2, 1, {}, 1, {}), std::invalid_argument);
  const std::vector<StateVector> initial{StateVector{1, 0, 0, 0}};
  // Here the start is given, and replacement moves drop out when the generator is empty, so it is
  // not called.
  EXPECT_NO_THROW(run_sa_pauli_expansion(quick_config(), normalized_ramp(4), 2, 2, 1, initial, 1, {}));
}

TEST(Driver, NonFiniteTargetIsRefusedBeforeAnyChainStarts) {
  SAConfig config = quick_config();
  // More than one chain makes the driver print a launch line, so the empty log below shows that
  // the refusal came before it.
  config.num_chains = 2;
  StateVector target = normalized_ramp(4);
  target[0] = Complex(kNaN, 0);
  CerrCapture capture;
  EXPECT_THROW(run_sa_pauli_expansion(config, target, 2, 2, 2, {}, 1, basis_state_generator(4)), std::invalid_argument);
  EXPECT_EQ(capture.text(), "");
}

}  // namespace
}  // namespace corvex

/*
 * Approximates a target state vector by a linear combination of k states, searching for those
 * states by simulated annealing. Each proposal changes one or two of them, a least-squares solve
 * supplies the coefficients and the residual that serves as cost, and a rejected change is undone
 * from its move record. The list of states and the columns of the least-squares workspace describe
 * the same basis, so they have to change together. After validation, one chain runs on the calling
 * thread, or several run on a pool of workers that differ in their seed, and the result of lowest
 * cost is returned.
 */
#include "core/annealing.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <iostream>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace corvex {

namespace {

// Norm floors handed to normalize_above, for generated and for perturbed states. When it reports
// failure on a proposed state, the basis keeps its old state.
constexpr double kGeneratorNormFloor = 1e-12;
constexpr double kPerturbNormFloor = 1e-9;
// Chain c is seeded with seed + c * kChainSeedStep, so seed 7 gives 7, 1000010, 2000013 and so on.
// Changing the step changes the results of multi-chain runs for a given seed.
constexpr std::uint64_t kChainSeedStep = 1000003;

// False for NaN as well as for both infinities, since a comparison with NaN is false.
bool is_finite(double x) { return std::fabs(x) <= std::numeric_limits<double>::max(); }

void require(bool ok, const char* message) {
  if (!ok) throw std::invalid_argument(message);
}

// A chain without starting states makes them with the generator, so it needs one.
void require_basis_source(const std::vector<StateVector>& initial_basis, const BasisStateGenerator& generator) {
  require(!initial_basis.empty() || static_cast<bool>(generator),
          "a basis-state generator is needed when initial_basis is empty.");
}

StateVector draw_from_generator(const BasisStateGenerator& generator, Rng& rng, std::size_t length) {
  StateVector state = generator(rng);
  // The workspace is built for the target's length, so a state of another length must be stopped
  // before it becomes a column.
  if (state.size() != length) {
    throw std::invalid_argument("the basis-state generator returned a state of length " +
                                std::to_string(state.size()) + " instead of " + std::to_string(length) + ".");
  }
  return state;
}

// Puts `state` at position i of the basis and column i of the workspace, saving the
// previous state in `record`.
void replace_basis_state(MoveRecord& record, int i, StateVector state, std::vector<StateVector>& basis,
                         LeastSquaresWorkspace& workspace) {
  // The old state is moved into the record before its slot is overwritten. The workspace column is
  // set in the same step, because the next solve reads the workspace and not the basis.
  record.indices.push_back(i);
  record.saved_states.push_back(std::move(basis[i]));
  basis[i] = std::move(state);
  set_least_squares_basis_column(workspace, i, basis[i]);
}

void perturb_at(const StatePerturbation& perturb, Rng& rng, int i, MoveRecord& record, std::vector<StateVector>& basis,
                LeastSquaresWorkspace& workspace) {
  StateVector state = perturb(rng, basis[i]);
  // If normalisation fails, nothing is recorded or replaced, and reverting the move then has
  // nothing to do at this position.
  if (normalize_above(state, kPerturbNormFloor)) replace_basis_state(record, i, std::move(state), basis, workspace);
}

template <typename... Parts>
void log_line(const Parts&... parts) {
  // The line is assembled first and written with a single insertion, because a worker running
  // chain 0 and the calling thread can both be logging.
  std::ostringstream line;
  (line << ... << parts);
  line << '\n';
  std::cerr << line.str();
}

}  // namespace

// A fixed_dimension of -1 leaves the moves unrestricted; perturb_state tests just its sign.
void validate_sa_problem(int n_orig, int p_prime, int k_subset_size, int fixed_dimension) {
  require(n_orig > 0, "n_orig must be positive.");
  require(p_prime >= 2, "p_prime must be at least 2.");
  require(k_subset_size > 0, "k_subset_size must be positive.");
  require(fixed_dimension >= -1 && fixed_dimension <= n_orig, "fixed_dimension must be -1 or between 0 and n_orig.");
}

void validate_sa_basis_size(std::size_t entries, int k_subset_size) {
  require(entries == 0 || entries == static_cast<std::size_t>(k_subset_size),
          "initial_basis must be empty or have k_subset_size entries.");
}

void validate_sa_basis_entry(std::size_t entry_length, std::size_t target_length) {
  require(entry_length == target_length, "every initial_basis entry must have the same length as target.");
}

void validate_sa_settings(const SAConfig& config) {
  // Written with is_finite first, so that NaN and infinity are rejected along with the values out
  // of range.
  require(is_finite(config.initial_temperature) && config.initial_temperature > 0,
          "initial_temperature must be positive.");
  require(is_finite(config.min_temperature) && config.min_temperature >= 0, "min_temperature must be non-negative.");
  // The end points are excluded because schedule_proposals divides by log(cooling_rate), which is
  // zero at a rate of 1 and infinite at 0.
  require(is_finite(config.cooling_rate) && config.cooling_rate > 0 && config.cooling_rate < 1,
          "cooling_rate must be in the open interval (0, 1).");
  require(config.num_iterations_at_temp > 0, "num_iterations_at_temp must be positive.");
  require(is_finite(config.rtol) && config.rtol >= 0 && is_finite(config.atol) && config.atol >= 0,
          "rtol and atol must be non-negative finite values.");
  const auto is_probability = [](double x) { return is_finite(x) && x >= 0 && x <= 1; };
  // The two probabilities share one uniform draw in propose_move, so their sum may not exceed 1;
  // what is left over is the chance of a single-state move.
  require(is_probability(config.two_func_perturb_prob) && is_probability(config.random_replace_prob) &&
              config.random_replace_prob + config.two_func_perturb_prob <= 1,
          "move probabilities must be in [0, 1] and sum to at most 1.");
  require(is_probability(config.clifford_ratio), "clifford_ratio must be in [0, 1].");
  require(is_finite(config.early_exit_threshold) && config.early_exit_threshold >= 0,
          "early_exit_threshold must be non-negative.");
  require(config.num_chains > 0, kNumChainsMessage);
}

void validate_sa_arguments(const SAConfig& config, const StateVector& target, int n_orig, int p_prime,
                           int k_subset_size, const std::vector<StateVector>& initial_basis) {
  // Sizes and settings are checked before the amplitudes are scanned, so with several faults in
  // the input the exception names the first in this order.
  require(!target.empty(), "target must be non-empty.");
  validate_sa_problem(n_orig, p_prime, k_subset_size, config.fixed_dimension);
  validate_sa_basis_size(initial_basis.size(), k_subset_size);
  for (const auto& state : initial_basis) validate_sa_basis_entry(state.size(), target.size());
  validate_sa_settings(config);
  require_finite_amplitudes(target, "target");
  for (std::size_t i = 0; i < initial_basis.size(); ++i) {
    require_finite_amplitudes(initial_basis[i], "initial_basis[" + std::to_string(i) + "]");
  }
}

double uniform_real(Rng& rng) {
  // The factor equals 2^-64. A draw close to 2^64 rounds up when converted to double and would
  // give exactly 1.0, so it is replaced by the largest double below 1. Keeping the result under 1
  // matters to the acceptance test, where exp(0) = 1 has to beat any draw.
  const double x = static_cast<double>(rng()) * 5.421010862427522e-20;
  return x >= 1.0 ? 0.9999999999999999 : x;
}

// Estimates each state's dimension as the rounded base-p logarithm of the number of amplitudes
// above 1e-5 in magnitude. With p = 3, nine such amplitudes give 2. A count that is no power of p
// is rounded: three amplitudes with p = 2 give log2(3) = 1.58, hence 2. A state with none gives 0,
// the same as a state with one.
std::vector<int> support_dimensions(const std::vector<StateVector>& basis, int p) {
  std::vector<int> dimensions;
  dimensions.reserve(basis.size());
  for (const auto& state : basis) {
    const auto count = std::count_if(state.begin(), state.end(), [](const Complex& a) { return std::abs(a) > 1e-5; });
    dimensions.push_back(count == 0 ? 0
                                    : static_cast<int>(std::round(std::log(static_cast<double>(count)) /
                                                                  std::log(static_cast<double>(p)))));
  }
  return dimensions;
}

StateVector perturb_state(const SAConfig& config, int n, int p, Rng& rng, const StateVector& state) {
  // With a fixed dimension the moves are limited to X, Z, S, CX and CZ, which permute the
  // computational basis states or multiply them by phases. The number of nonzero amplitudes
  // therefore stays as it was. clifford_ratio and use_real_qubit_moves have no effect in this
  // branch.
  if (config.fixed_dimension >= 0) {
    // Gates 3 and 4 act on two qudits, so a single qudit draws from 0 to 2.
    const auto gate = uniform_int(rng, 0, n >= 2 ? 4 : 2);
    if (gate <= 2) {
      const auto q = static_cast<int>(uniform_int(rng, 0, n - 1));
      if (gate == 0) return apply_X(state, q, n, p);
      if (gate == 1) return apply_Z(state, q, n, p);
      return apply_clifford_S(state, q, n, p);
    }
    if (gate == 3) return apply_random_clifford_CX(state, n, p, rng);
    const auto [a, b] = draw_distinct_pair(rng, n);
    return apply_clifford_CZ(state, a, b, n, p);
  }
  // The test against zero comes first so that a ratio of 0 consumes no random number; dropping it
  // would shift the random stream and change seeded results.
  if (config.clifford_ratio > 0 && config.clifford_ratio > uniform_real(rng)) {
    return apply_random_single_gate_clifford(state, n, p, rng);
  }
  return apply_random_pauli_string(state, n, p, rng, config.use_real_qubit_moves).first;
}

// Binds perturb_state to the configuration and hands over to the general overload below, which
// chooses the kind of move.
MoveRecord propose_move(const SAConfig& config, int n, int p, int k, Rng& rng, const BasisStateGenerator& generator,
                        std::vector<StateVector>& basis, LeastSquaresWorkspace& workspace) {
  const StatePerturbation perturb = [&](Rng& r, const StateVector& state) {
    return perturb_state(config, n, p, r, state);
  };
  return propose_move(config, k, rng, generator, perturb, basis, workspace);
}

MoveRecord propose_move(const SAConfig& config, int k, Rng& rng, const BasisStateGenerator& generator,
                        const StatePerturbation& perturb, std::vector<StateVector>& basis,
                        LeastSquaresWorkspace& workspace) {
  MoveRecord record;
  // One draw picks the move by cutting [0, 1) into three parts. With random_replace_prob 0.1 and
  // two_func_perturb_prob 0.3, u = 0.05 replaces a state, u = 0.25 perturbs two and u = 0.7
  // perturbs one. Without a generator the first part falls to the two-state move, and with k = 1
  // the two-state part falls to the single one.
  const double u = uniform_real(rng);
  if (generator && config.random_replace_prob > u) {
    record.move_type = random_replace;
    const auto i = static_cast<int>(uniform_int(rng, 0, k - 1));
    StateVector state = draw_from_generator(generator, rng, basis[i].size());
    if (normalize_above(state, kGeneratorNormFloor)) replace_basis_state(record, i, std::move(state), basis, workspace);
  } else if (k > 1 && config.random_replace_prob + config.two_func_perturb_prob > u) {
    record.move_type = two_func_perturb;
    // The positions must differ: perturbing one position twice would save an intermediate state
    // second, and revert_move, going forward through the record, would restore that one.
    const auto [i1, i2] = draw_distinct_pair(rng, k);
    perturb_at(perturb, rng, i1, record, basis, workspace);
    perturb_at(perturb, rng, i2, record, basis, workspace);
  } else {
    record.move_type = single_func_perturb;
    const auto i = static_cast<int>(uniform_int(rng, 0, k - 1));
    perturb_at(perturb, rng, i, record, basis, workspace);
  }
  return record;
}

// Puts the saved states back and resets their workspace columns. The states are moved out of the
// record, so a record can be reverted once.
void revert_move(MoveRecord& record, std::vector<StateVector>& basis, LeastSquaresWorkspace& workspace) {
  for (std::size_t r = 0; r < record.indices.size(); ++r) {
    const int i = record.indices[r];
    basis[i] = std::move(record.saved_states[r]);
    set_least_squares_basis_column(workspace, i, basis[i]);
  }
}

// Runs one annealing chain and returns the best fit it met, not the last. All randomness comes
// from one generator seeded here, so the order of draws is part of the result. should_stop, if
// set, is called before each proposal, and a true answer ends the chain with SearchInterrupted.
SAResult run_sa_chain(const SAConfig& config, const StateVector& target, int n_orig, int p_prime, int k,
                      std::vector<StateVector> initial_basis, std::uint64_t seed, BasisStateGenerator generator,
                      bool verbose, const std::function<bool()>& should_stop) {
  Rng rng(seed);
  require_basis_source(initial_basis, generator);
  if (initial_basis.empty()) {
    for (int i = 0; i < k; ++i) {
      StateVector state = draw_from_generator(generator, rng, target.size());
      normalize_above(state, kGeneratorNormFloor);
      initial_basis.push_back(std::move(state));
    }
  }
  // The chain works on its own copy, while the starting states themselves become the first best
  // result. That result stands if no proposal improves on it or none is made.
  std::vector<StateVector> basis = initial_basis;
  LeastSquaresWorkspace workspace = make_least_squares_workspace(target, k);
  for (int j = 0; j < k; ++j) set_least_squares_basis_column(workspace, j, basis[j]);
  LeastSquaresResult initial = least_squares_solve(workspace, config.rtol, config.atol);

  SAResult best;
  best.k_subset_size = k;
  best.basis = std::move(initial_basis);
  best.coefficients = std::move(initial.coefficients);
  best.cost = initial.residual_norm;
  double current_cost = best.cost;
  double temperature = config.initial_temperature;
  // Progress is logged when floor(log10(temperature)) drops, about once per power of ten. Starting
  // from 1.0, the first such line comes at the first level below 1.0 and the next below 0.1.
  double last_decade = std::floor(std::log10(config.initial_temperature));
  if (verbose) {
    log_line("SA Pauli Expansion Initial (k=", k, "): Temp=", temperature, ", Cost=", best.cost,
             ", Error=", best.cost);
  }

  int total = 0;
  // If the starting temperature is not above the minimum, no proposal is made and the initial fit
  // is returned.
  bool running = temperature > config.min_temperature;
  while (running) {
    double cost_after_step = current_cost;
    for (int it = 0; it < config.num_iterations_at_temp; ++it) {
      if (should_stop && should_stop()) throw SearchInterrupted();
      MoveRecord record = propose_move(config, n_orig, p_prime, k, rng, generator, basis, workspace);
      LeastSquaresResult fit = least_squares_solve(workspace, config.rtol, config.atol);
      const double new_cost = fit.residual_norm;
      const double delta = new_cost - current_cost;
      // A lower cost is taken outright, without drawing a number; a higher one passes with
      // probability exp(-delta / temperature), for example about 0.37 when delta equals the
      // temperature. A NaN cost makes both tests false, so the move is rejected.
      const bool accepted = delta < 0 || std::exp(-delta / temperature) > uniform_real(rng);
      if (accepted) {
        // Looking for a new best among accepted moves is enough: the best cost is at most the
        // current one, so a cost below it has a negative delta. The coefficients must be stored
        // with the basis they were solved for.
        if (new_cost < best.cost) {
          best.basis = basis;
          best.coefficients = std::move(fit.coefficients);
          best.cost = new_cost;
        }
        cost_after_step = new_cost;
      } else {
        revert_move(record, basis, workspace);
        cost_after_step = current_cost;
      }
      if (config.enable_tracing) {
        // Recorded after the move was kept or reverted, so the dimensions describe the basis the
        // chain goes on with, while the move type is that of the proposal even if rejected.
        best.trace.push_back(TraceRecord{total, temperature, cost_after_step, best.cost, accepted, record.move_type,
                                         support_dimensions(basis, p_prime)});
      }
      ++total;
      // Leaves just this temperature level; the same test after the loop ends the schedule. As it
      // follows a proposal, a starting basis already under the threshold still costs one proposal.
      if (config.early_exit_threshold >= best.cost) break;
      current_cost = cost_after_step;
    }
    // Needed after the break above, which skips the update at the end of the loop body.
    current_cost = cost_after_step;
    if (verbose) {
      const double decade = std::floor(std::log10(temperature));
      if (decade < last_decade) {
        log_line("  Temp=", temperature, ": CurrentCost=", current_cost, ", BestCost=", best.cost);
        last_decade = decade;
      }
    }
    if (config.early_exit_threshold >= best.cost) {
      if (verbose) {
        log_line("  Reached early exit threshold (", best.cost, " <= ", config.early_exit_threshold,
                 "). Ending SA early!");
      }
      break;
    }
    const double cooled = temperature * config.cooling_rate;
    // A subnormal temperature can stop shrinking before it reaches a zero
    // min_temperature; the schedule ends there instead of running forever.
    running = cooled > config.min_temperature && cooled != temperature;
    temperature = cooled;
  }

  if (verbose) log_line("Finished SA for k=", k, ". Best cost: ", best.cost, ", Best error: ", best.cost);
  best.error = best.cost;
  return best;
}

// Number of proposals a chain makes if it does not exit early, used as the denominator of the
// progress fraction. It is a double, so long schedules do not overflow an int.
double schedule_proposals(const SAConfig& config) {
  if (!(config.initial_temperature > config.min_temperature)) return 0.0;
  // Level j has temperature T0 r^j, and runs while that is above the floor (the
  // smallest subnormal for a zero min_temperature, where cooling stops).
  const double floor = std::max(config.min_temperature, std::numeric_limits<double>::denorm_min());
  // Solves T0 r^j = floor for j and rounds up. With T0 = 1, floor 0.01 and r = 0.5 this is 6.64,
  // so 7 levels run, from 1 down to 0.015625; at 100 iterations each that makes 700 proposals.
  const double levels = std::ceil(std::log(floor / config.initial_temperature) / std::log(config.cooling_rate));
  return std::max(1.0, levels) * config.num_iterations_at_temp;
}

namespace {

// Order of the chains' results, whatever the order in which they complete: the lower
// cost first, the lower index among equal costs, and a NaN cost after every number.
bool ranks_before(double cost, int chain, double other_cost, int other_chain) {
  // When exactly one cost is NaN, the other chain ranks first.
  if (std::isnan(cost) != std::isnan(other_cost)) return std::isnan(other_cost);
  // Two NaN costs also compare as unequal, so they are let through to the index comparison, which
  // keeps the order strict.
  if (cost != other_cost && !std::isnan(cost)) return cost < other_cost;
  return chain < other_chain;
}

// Runs chains 1..C on a bounded set of worker threads. Chains are taken in index
// order; the caller reports them in index order as they complete. Only the running
// chains and the best result so far are held in memory.
class ChainPool {
 public:
  // Keeps references to the arguments, which must outlive the pool, and starts no thread.
  // outcomes_ gets its full size here and is not resized later.
  ChainPool(const SAConfig& config, const StateVector& target, int n_orig, int p_prime, int k,
            const std::vector<StateVector>& initial_basis, std::uint64_t seed, const BasisStateGenerator& generator)
      : config_(config), target_(target), n_orig_(n_orig), p_prime_(p_prime), k_(k), initial_basis_(initial_basis),
        seed_(seed), generator_(generator), outcomes_(static_cast<std::size_t>(config.num_chains)) {}

  ChainPool(const ChainPool&) = delete;
  ChainPool& operator=(const ChainPool&) = delete;
  // Joins on the way out of an exception too, since destroying a std::thread that is still
  // joinable terminates the program.
  ~ChainPool() { stop_and_join(); }

  void start() {
    const unsigned hardware = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown; four workers are assumed then.
    // There are never more workers than chains.
    const int workers = std::min(config_.num_chains, hardware == 0 ? 4 : static_cast<int>(hardware));
    for (int w = 0; w < workers; ++w) threads_.emplace_back([this] { work(); });
  }

  // Waits for chain c and returns its (cost, error); rethrows its exception. Reports
  // to `meter` and asks `interrupted` about every poll interval while it waits.
  std::pair<double, double> wait_for(int c, const InterruptCheck& interrupted, ProgressMeter& meter) {
    std::unique_lock lock(mutex_);
    while (!changed_.wait_for(lock, std::chrono::milliseconds(kInterruptPollMilliseconds),
                              [&] { return outcomes_[c].done; })) {
      // The mutex is released while reporting, so that workers can store their results meanwhile,
      // and because stop_and_join, passed along here, locks it itself.
      lock.unlock();
      report_or_stop(meter, static_cast<double>(proposals_.load()) / (chain_proposals_ * config_.num_chains),
                     interrupted, [this] { stop_and_join(); });
      lock.lock();
    }
    // Chains are waited for in index order, so if several fail, the exception of the lowest index
    // is the one rethrown, whichever failed first in time. The pointer is copied under the lock,
    // which must be dropped before joining.
    if (outcomes_[c].failure) {
      const auto failure = outcomes_[c].failure;
      lock.unlock();
      stop_and_join();
      std::rethrow_exception(failure);
    }
    return {outcomes_[c].cost, outcomes_[c].error};
  }

  // Once every chain has been waited for without failure, each has offered its result.
  SAResult take_best() {
    stop_and_join();
    return std::move(best_.value());
  }

  // Stops the handing out of chains, asks running ones to quit at their next proposal, and waits
  // for the threads. It must be called without holding mutex_, which the workers need in order to
  // finish. A repeated call finds no threads and does no harm, as when the destructor follows
  // wait_for.
  void stop_and_join() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cancel_chains_ = true;
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
    threads_.clear();
  }

 private:
  // One chain's result as the waiting thread sees it, read and written under mutex_. The cost and
  // error are meaningful when done is set and failure is empty.
  struct Outcome {
    bool done = false;
    double cost = 0.0;
    double error = 0.0;
    std::exception_ptr failure;
  };

  // Worker loop: takes the next index under the lock, runs that chain without it, then publishes
  // the outcome under it again.
  void work() {
    for (;;) {
      int c;
      {
        std::lock_guard lock(mutex_);
        // Once a chain has failed, no later chain can change what the caller sees.
        if (stopping_ || next_ >= static_cast<int>(outcomes_.size()) || next_ > first_failure_) return;
        c = next_++;
      }
      std::optional<SAResult> result;
      std::exception_ptr failure;
      double made = 0.0;  // proposals of this chain
      try {
        // Chain 0 gets the plain seed, so it follows the same path as a single-chain run, and it
        // is the one chain that logs its progress. The basis and the generator are passed by
        // value, giving each chain its own copy.
        result = run_sa_chain(config_, target_, n_orig_, p_prime_, k_, initial_basis_,
                              seed_ + static_cast<std::uint64_t>(c) * kChainSeedStep, generator_, c == 0, [&] {
                                ++made;
                                // Relaxed order is enough, as the counter feeds the progress
                                // figure and no other data is read on the strength of it.
                                proposals_.fetch_add(1.0, std::memory_order_relaxed);
                                return cancel_chains_.load(std::memory_order_relaxed);
                              });
      } catch (...) {
        // Also catches the SearchInterrupted of a cancelled chain, so no exception escapes the
        // thread, which would terminate the program.
        failure = std::current_exception();
      }
      // An early exit completes the chain's share of the work.
      proposals_.fetch_add(std::max(0.0, chain_proposals_ - made), std::memory_order_relaxed);
      std::lock_guard lock(mutex_);
      Outcome& outcome = outcomes_[c];
      outcome.done = true;
      if (failure) {
        outcome.failure = failure;
        first_failure_ = std::min(first_failure_, c);
      } else {
        outcome.cost = result->cost;
        outcome.error = result->error;
        // Comparing by cost and then index makes the winner independent of the order of
        // completion. best_index_ has to change along with best_.
        if (!best_ || ranks_before(result->cost, c, best_->cost, best_index_)) {
          best_ = std::move(result);
          best_index_ = c;
        }
      }
      changed_.notify_all();
    }
  }

  // config_ must stay declared ahead of chain_proposals_, whose initialiser reads it: members are
  // initialised in order of declaration.
  const SAConfig& config_;
  const StateVector& target_;
  const int n_orig_, p_prime_, k_;
  const std::vector<StateVector>& initial_basis_;
  const std::uint64_t seed_;
  const BasisStateGenerator& generator_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Outcome> outcomes_;
  std::vector<std::thread> threads_;
  // next_, first_failure_ and stopping_ are guarded by mutex_. The initial maximum of
  // first_failure_ means no failure yet, so it holds no chain back.
  int next_ = 0;
  int first_failure_ = std::numeric_limits<int>::max();
  bool stopping_ = false;
  // Read by running chains between proposals; set only when the search is abandoned.
  std::atomic<bool> cancel_chains_{false};
  // Progress: the proposals made, out of chain_proposals_ per chain.
  const double chain_proposals_ = std::max(1.0, schedule_proposals(config_));
  std::atomic<double> proposals_{0.0};
  std::optional<SAResult> best_;
  int best_index_ = -1;
};

}  // namespace

SAResult run_sa_pauli_expansion(const SAConfig& config, const StateVector& target, int n_orig, int p_prime,
                                int k_subset_size, std::vector<StateVector> initial_basis, std::uint64_t seed,
                                BasisStateGenerator generator, const InterruptCheck& interrupted,
                                const ProgressCallback& progress) {
  // Both checks run before any chain or thread starts, so bad arguments are reported from the
  // calling thread.
  validate_sa_arguments(config, target, n_orig, p_prime, k_subset_size, initial_basis);
  require_basis_source(initial_basis, generator);
  ProgressMeter meter(progress);
  if (config.num_chains == 1) {
    // The chain runs on this thread, so it reports and asks `interrupted` itself,
    // rate-limited.
    const double chain_proposals = std::max(1.0, schedule_proposals(config));
    double made = 0.0;
    // Set to the present, so the first proposal already reports and asks; later ones wait for the
    // poll interval to pass.
    auto next_poll = std::chrono::steady_clock::now();
    const auto poll = [&] {
      ++made;
      // With nobody to report to or ask, the clock is not read at all.
      if (!interrupted && !meter) return false;
      const auto now = std::chrono::steady_clock::now();
      if (now < next_poll) return false;
      next_poll = now + std::chrono::milliseconds(kInterruptPollMilliseconds);
      meter.report(made / chain_proposals);
      // True makes run_sa_chain throw SearchInterrupted, which passes through to the caller.
      return interrupted && interrupted();
    };
    SAResult result = run_sa_chain(config, target, n_orig, p_prime, k_subset_size, std::move(initial_basis), seed,
                                   std::move(generator), true, poll);
    meter.finish();
    return result;
  }

  const int chains = config.num_chains;
  log_line("Launching ", chains, " parallel SA chains for k=", k_subset_size, "...");
  // The pool refers to this function's parameters, so here the basis and generator are not moved
  // away as they are for a single chain.
  ChainPool pool(config, target, n_orig, p_prime, k_subset_size, initial_basis, seed, generator);
  pool.start();
  for (int c = 0; c < chains; ++c) {
    // Waiting by index keeps the log lines in chain order even when a later chain completes first.
    const auto [cost, error] = pool.wait_for(c, interrupted, meter);
    log_line("  Chain ", c, " finished: cost=", cost, ", error=", error);
  }
  SAResult best = pool.take_best();
  meter.finish();
  log_line("Best across ", chains, " chains: cost=", best.cost, ", error=", best.error);
  return best;
}

}  // namespace corvex

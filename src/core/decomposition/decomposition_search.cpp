// The decomposition search: replicas of restarted annealing cycles scored through
// the Gram matrix, run in rounds on the runtime's loop.
#include "core/decomposition/decomposition_search.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/base/weyl_operators.hpp"
#include "core/decomposition/gram_fit.hpp"
#include "core/decomposition/local_clifford_moves.hpp"
#include "core/runtime/cpu_count.hpp"
#include "core/runtime/memory_probe.hpp"
#include "core/runtime/parallel_loop.hpp"
#include "core/runtime/worker_pool.hpp"

namespace corvex {

namespace {

constexpr double kProgressIntervalSeconds = 10.0;
// A cycle's best counts as lowered only by more than this (relative residual), so
// that rounding noise on a plateau does not postpone a restart.
constexpr double kImprovementFloor = 1e-9;
constexpr std::uint64_t kCycleLengthPerAmplitudeAndState = 100;
// Imaginary parts up to this, relative to the largest amplitude, are rounding in a
// real target.
constexpr double kRealTargetTolerance = 1e-12;

using Clock = std::chrono::steady_clock;

void require(bool ok, const std::string& message) {
  if (!ok) throw std::invalid_argument(message);
}

// One replica: its own Rng, working basis and workspace (whose columns always equal
// the basis), its place in the current cycle, and the best basis it has held.
struct Replica {
  Rng rng;
  std::vector<StateVector> basis;
  LeastSquaresWorkspace workspace;
  // The workspace's fit in normal-equation form, and its values before the
  // current proposal, to restore when it is rejected.
  GramFit gram;
  Eigen::MatrixXcd saved_gram;
  Eigen::VectorXcd saved_projections;
  double cost = 0.0;
  std::int64_t cycle_step = 0;
  double cycle_best = 0.0;
  std::int64_t since_improvement = 0;
  std::int64_t cycles = 0;
  std::vector<StateVector> best_basis;
  std::vector<Complex> best_coefficients;
  double best_cost = std::numeric_limits<double>::infinity();
  std::int64_t proposals = 0;
};

double relative_residual(const LeastSquaresResult& fit, const LeastSquaresWorkspace& workspace) {
  return fit.residual_norm / workspace.target_norm;
}

void note_if_best(Replica& replica, LeastSquaresResult& fit, double cost) {
  if (!(cost < replica.best_cost)) return;
  replica.best_cost = cost;
  replica.best_basis = replica.basis;
  replica.best_coefficients = std::move(fit.coefficients);
}

// Fills the basis with the initial states, then fresh states of the generator, and
// starts a new cycle.
void start_cycle(Replica& replica, int k, const BasisStateGenerator& generator,
                 const std::vector<StateVector>& initial = {}) {
  const std::size_t length = static_cast<std::size_t>(replica.workspace.target.size());
  replica.basis.resize(static_cast<std::size_t>(k));
  for (int j = 0; j < k; ++j) {
    StateVector state = j < static_cast<int>(initial.size()) ? initial[j] : generator(replica.rng);
    if (state.size() != length) {
      throw std::invalid_argument("the basis-state generator returned a state of length " +
                                  std::to_string(state.size()) + " instead of " + std::to_string(length) + ".");
    }
    normalize_above(state, kGeneratorNormFloor);
    set_least_squares_basis_column(replica.workspace, j, state);
    replica.basis[j] = std::move(state);
  }
  replica.gram = make_gram_fit(replica.workspace);
  LeastSquaresResult fit = least_squares_solve(replica.workspace, 0.0, 0.0);
  replica.cost = relative_residual(fit, replica.workspace);
  replica.cycle_step = 0;
  replica.cycle_best = replica.cost;
  replica.since_improvement = 0;
  ++replica.cycles;
  note_if_best(replica, fit, replica.cost);
}

}  // namespace

void validate_decomposition_search(const DecompositionSearchConfig& config, const StateVector& target, int n, int p,
                                   int k) {
  require(n > 0, "n must be positive.");
  require(p >= 2, "p must be at least 2.");
  require_prime_dimension(p);
  require(k > 0, "k must be positive.");
  const auto length = checked_power(static_cast<std::uint64_t>(p), n);
  require(length.has_value() && *length <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()),
          "p ** n is too large.");
  // The p^n computational basis states are stabilizer states that hold any target
  // exactly, so no search is needed, or meaningful, for more states than that.
  require(static_cast<std::uint64_t>(k) <= *length,
          "k = " + std::to_string(k) + " exceeds p ** n = " + std::to_string(*length) + ": the " +
              std::to_string(*length) + " computational basis states, which are stabilizer states, already hold " +
              "any target exactly.");
  require(target.size() == *length, "target length " + std::to_string(target.size()) + " differs from p ** n = " +
                                        std::to_string(*length) + ".");
  require_finite_amplitudes(target, "target");
  require_searchable_scale(target);
  require(std::isfinite(log10_squared_norm(target)), "target must not be zero.");
  require(config.num_replicas > 0, "num_replicas must be positive.");
  if (config.real_states) {
    require(p == 2, "real_states searches qubit states (p = 2), not p = " + std::to_string(p) + ".");
    double largest = 0.0;
    for (const Complex& a : target) largest = std::max(largest, std::abs(a));
    const bool real = std::all_of(target.begin(), target.end(), [&](const Complex& a) {
      return std::abs(a.imag()) <= kRealTargetTolerance * largest;
    });
    require(real, "real_states needs a real target: its imaginary parts must vanish (bring it to a real frame "
                  "first).");
  }
  require(std::isfinite(config.min_temperature) && config.min_temperature > 0, "min_temperature must be positive.");
  require(std::isfinite(config.max_temperature) && config.max_temperature >= config.min_temperature,
          "max_temperature must be finite and at least min_temperature.");
  require(config.cycle_length >= 0, "cycle_length must be non-negative.");
  require(config.stall_length >= 0, "stall_length must be non-negative.");
  const auto is_probability = [](double x) { return std::isfinite(x) && x >= 0 && x <= 1; };
  require(is_probability(config.clifford_ratio), "clifford_ratio must be in [0, 1].");
  require(is_probability(config.two_func_perturb_prob) && is_probability(config.random_replace_prob) &&
              config.two_func_perturb_prob + config.random_replace_prob <= 1,
          "move probabilities must be in [0, 1] and sum to at most 1.");
  require(config.sweep_length > 0, "sweep_length must be positive.");
  require(std::isfinite(config.tolerance) && config.tolerance >= 0, "tolerance must be non-negative.");
  require(config.max_proposals >= 0, "max_proposals must be non-negative.");
  require(!std::isnan(config.time_limit) && config.time_limit > 0, "time_limit must be positive.");
  require(config.max_proposals > 0 || std::isfinite(config.time_limit),
          "a search needs a budget: max_proposals or a finite time_limit.");
  require(config.num_threads >= 0, "num_threads must be non-negative.");
  require_available_memory(decomposition_search_bytes(config, n, p, k));
}

std::uint64_t decomposition_search_bytes(const DecompositionSearchConfig& config, int n, int p, int k) {
  const std::uint64_t length = checked_power(static_cast<std::uint64_t>(p), n).value_or(UINT64_MAX);
  const std::uint64_t states = static_cast<std::uint64_t>(std::max(k, 0));
  const std::uint64_t amplitude = sizeof(Complex);
  // Per replica: its working and best bases, the fit's columns and the QR's copy of
  // them (4 k vectors); the Gram matrix, its saved copy, its factorisation and the
  // triangular factor's inverse (4 k x k); the target's copy and the vectors a
  // proposal and a solve make (8 vectors).
  const std::uint64_t replica = saturating_sum({saturating_product({4, states, length, amplitude}),
                                                saturating_product({4, states, states, amplitude}),
                                                saturating_product({8, length, amplitude})});
  // Then the search's best basis and the result's copy of it.
  const std::uint64_t result = saturating_product({2, states, length, amplitude});
  return saturating_sum(
      {saturating_product({static_cast<std::uint64_t>(std::max(config.num_replicas, 0)), replica}), result});
}

int decomposition_search_threads(const DecompositionSearchConfig& config) {
  return std::min(config.num_replicas, resolve_thread_count(config.num_threads));
}

std::pair<std::int64_t, std::int64_t> cycle_lengths(const DecompositionSearchConfig& config, int n, int p, int k) {
  // A default longer than any budget could reach is as good as endless; saturating
  // keeps it from overflowing.
  const std::uint64_t default_length =
      saturating_product({kCycleLengthPerAmplitudeAndState, checked_power(static_cast<std::uint64_t>(p), n).value_or(UINT64_MAX),
                          static_cast<std::uint64_t>(std::max(k, 1))});
  const std::int64_t length =
      config.cycle_length > 0
          ? config.cycle_length
          : static_cast<std::int64_t>(std::min<std::uint64_t>(default_length, std::numeric_limits<std::int64_t>::max()));
  const std::int64_t stall = config.stall_length > 0 ? config.stall_length : std::max<std::int64_t>(1, length / 3);
  return {length, stall};
}

double cycle_temperature(const DecompositionSearchConfig& config, std::int64_t step, std::int64_t cycle_length) {
  if (step >= cycle_length) return config.min_temperature;
  const double progress = static_cast<double>(step) / static_cast<double>(cycle_length);
  return config.max_temperature * std::pow(config.min_temperature / config.max_temperature, progress);
}

StateVector perturb_for_search(const DecompositionSearchConfig& config, int n, int p, Rng& rng,
                               const StateVector& state) {
  if (config.clifford_ratio > uniform_real(rng)) {
    return config.real_states ? apply_random_real_local_frame_clifford(state, n, rng)
                              : apply_random_local_frame_clifford(state, n, p, rng);
  }
  if (config.pauli_string_projections || config.real_states) {
    return apply_random_pauli_string(state, n, p, rng, false).first;
  }
  return apply_weyl_projection(state, n, p, draw_weyl_operator(n, p, rng));
}

DecompositionSearchResult run_decomposition_search(const DecompositionSearchConfig& config, const StateVector& target,
                                                   int n, int p, int k, std::uint64_t seed,
                                                   const BasisStateGenerator& generator,
                                                   const InterruptCheck& interrupted, const SearchProgress& progress,
                                                   const ProgressCallback& report,
                                                   const std::vector<StateVector>& initial_basis) {
  validate_decomposition_search(config, target, n, p, k);
  require(static_cast<bool>(generator), "a basis-state generator is needed.");
  require(initial_basis.size() <= static_cast<std::size_t>(k), "at most k initial states can be given.");
  for (const StateVector& state : initial_basis) {
    require(state.size() == target.size(), "an initial state has length " + std::to_string(state.size()) +
                                               " instead of p ** n = " + std::to_string(target.size()) + ".");
  }
  const auto start = Clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  const auto [cycle_length, stall_length] = cycle_lengths(config, n, p, k);

  const int replicas = config.num_replicas;
  Rng master(seed);
  std::vector<Replica> ensemble(static_cast<std::size_t>(replicas));
  for (Replica& replica : ensemble) replica.rng.seed(master());
  for (Replica& replica : ensemble) {
    replica.workspace = make_least_squares_workspace(target, k);
    start_cycle(replica, k, generator, initial_basis);
  }

  SAConfig moves;
  moves.two_func_perturb_prob = config.two_func_perturb_prob;
  moves.random_replace_prob = config.random_replace_prob;
  const StatePerturbation perturb = [&](Rng& rng, const StateVector& state) {
    return perturb_for_search(config, n, p, rng, state);
  };

  // Raised while a round runs once it is to end early (see cut_short).
  std::atomic<bool> round_cut{false};
  // Proposals each replica may make in the coming round: the sweep, cut down near
  // the end of the budget so that a long sweep cannot overshoot it by more than one
  // proposal per replica. Set before each round from its deterministic count.
  std::int64_t round_length = config.sweep_length;
  const auto sweep = [&](int r) {
    Replica& replica = ensemble[r];
    for (std::int64_t step = 0; step < round_length; ++step) {
      if (replica.best_cost <= config.tolerance || round_cut.load(std::memory_order_relaxed)) return;
      if (replica.cycle_step >= cycle_length && replica.since_improvement >= stall_length) {
        start_cycle(replica, k, generator);
      }
      const double temperature = cycle_temperature(config, replica.cycle_step, cycle_length);
      ++replica.cycle_step;
      ++replica.proposals;
      replica.saved_gram = replica.gram.gram;
      replica.saved_projections = replica.gram.projections;
      MoveRecord record = propose_move(moves, k, replica.rng, generator, perturb, replica.basis, replica.workspace);
      for (int j : record.indices) update_gram_fit_column(replica.gram, replica.workspace, j);
      // The quick residual serves the Metropolis rule; small or untrustworthy ones,
      // and every new best, come from the full solve.
      std::optional<LeastSquaresResult> fit;
      double cost = replica.cost;
      if (!record.indices.empty()) {
        const std::optional<double> quick = gram_fit_residual(replica.gram);
        if (!quick) fit = least_squares_solve(replica.workspace, 0.0, 0.0);
        cost = quick ? *quick / replica.workspace.target_norm : relative_residual(*fit, replica.workspace);
      }
      const double delta = cost - replica.cost;
      if (delta < 0 || std::exp(-delta / temperature) > uniform_real(replica.rng)) {
        if (cost < replica.best_cost) {
          if (!fit) fit = least_squares_solve(replica.workspace, 0.0, 0.0);
          cost = relative_residual(*fit, replica.workspace);
          note_if_best(replica, *fit, cost);
        }
        replica.cost = cost;
      } else {
        revert_move(record, replica.basis, replica.workspace);
        replica.gram.gram.swap(replica.saved_gram);
        replica.gram.projections.swap(replica.saved_projections);
      }
      if (replica.cost < replica.cycle_best - kImprovementFloor) {
        replica.cycle_best = replica.cost;
        replica.since_improvement = 0;
      } else {
        ++replica.since_improvement;
      }
    }
  };
  // One loop over the replicas per round, on the same workers.
  ParallelLoop rounds(decomposition_search_threads(config));

  DecompositionSearchResult result;
  // Progress: the larger of the shares of the proposal budget (counted after each
  // round) and of the time limit.
  ProgressMeter meter(report);
  const auto share_done = [&] {
    const double by_proposals = config.max_proposals > 0 ? static_cast<double>(result.proposals) /
                                                               static_cast<double>(config.max_proposals)
                                                         : 0.0;
    return std::max(by_proposals, elapsed() / config.time_limit);
  };

  // Asked while a round runs: the time limit cuts the round short, an interrupt (or
  // an exception of the progress report) abandons the search.
  // Sticky: a signal check reports a signal once, and the search must not forget it.
  std::exception_ptr abandoned;
  auto next_poll = Clock::now();
  const auto cut_short = [&] {
    if (!abandoned && (interrupted || meter) && Clock::now() >= next_poll) {
      next_poll = Clock::now() + std::chrono::milliseconds(kInterruptPollMilliseconds);
      try {
        report_or_stop(meter, share_done(), interrupted);
      } catch (...) {
        abandoned = std::current_exception();
      }
    }
    return abandoned || elapsed() >= config.time_limit;
  };

  double best_cost = std::numeric_limits<double>::infinity();
  double reported_decade = std::numeric_limits<double>::infinity();
  double next_report = kProgressIntervalSeconds;
  for (;;) {
    if (config.max_proposals > 0) {
      const std::int64_t left = config.max_proposals - result.proposals;
      round_length = std::min<std::int64_t>(config.sweep_length, left / replicas + (left % replicas != 0));
    }
    rounds.run(
        static_cast<std::size_t>(replicas), [&](std::size_t r, int) { sweep(static_cast<int>(r)); },
        [&] {
          if (!round_cut.load() && cut_short()) round_cut = true;
        });
    round_cut = false;
    cut_short();  // rounds shorter than the poll interval are polled here
    if (abandoned) std::rethrow_exception(abandoned);
    ++result.rounds;
    result.proposals = 0;
    std::vector<std::int64_t> replica_proposals;
    std::vector<double> replica_best;
    for (const Replica& replica : ensemble) {
      result.proposals += replica.proposals;
      replica_proposals.push_back(replica.proposals);
      replica_best.push_back(replica.best_cost);
      if (replica.best_cost < best_cost) {
        best_cost = replica.best_cost;
        result.basis = replica.best_basis;
        result.coefficients = replica.best_coefficients;
      }
    }
    result.trace.note_round(replica_proposals, replica_best);
    const double seconds = elapsed();
    const double decade = best_cost > 0 ? std::floor(std::log10(best_cost)) : -400.0;
    if (progress && (result.rounds == 1 || decade < reported_decade || seconds >= next_report)) {
      progress(result.rounds, result.proposals, seconds, best_cost);
      reported_decade = std::min(reported_decade, decade);
      while (next_report <= seconds) next_report += kProgressIntervalSeconds;
    }
    if (best_cost <= config.tolerance) {
      result.stop = SearchStop::exact;
      break;
    }
    if (config.max_proposals > 0 && result.proposals >= config.max_proposals) {
      result.stop = SearchStop::proposals;
      break;
    }
    if (seconds >= config.time_limit) {
      result.stop = SearchStop::time;
      break;
    }
  }

  for (const Replica& replica : ensemble) result.cycles += replica.cycles;
  result.relative_residual = best_cost;
  result.residual = best_cost * ensemble.front().workspace.target_norm;
  result.seconds = elapsed();
  meter.finish();
  return result;
}

}  // namespace corvex

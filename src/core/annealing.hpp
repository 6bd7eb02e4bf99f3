// Simulated-annealing search for k basis states whose span fits a target state:
// settings and result records, the moves, one chain, and the multi-chain driver.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/least_squares.hpp"
#include "core/progress_meter.hpp"
#include "core/state_ops.hpp"

namespace corvex {

/// Source of fresh random basis states: draws from the given engine and returns a
/// state of length p^n. May be empty (hold no callable).
using BasisStateGenerator = std::function<StateVector(Rng&)>;

struct SAConfig {
  double initial_temperature = 1.0;
  double cooling_rate = 0.99;
  int num_iterations_at_temp = 1000;
  double min_temperature = 1e-05;
  double rtol = 1e-05;
  double atol = 1e-08;
  double two_func_perturb_prob = 0.1;
  double random_replace_prob = 0.01;
  bool use_real_qubit_moves = false;
  double clifford_ratio = 0.0;
  int fixed_dimension = -1;
  double early_exit_threshold = 1e-09;
  int num_chains = 1;
  bool enable_tracing = false;
};

/// Move codes, as recorded in TraceRecord::move_type.
enum MoveType : int { random_replace = 0, two_func_perturb = 1, single_func_perturb = 2 };

struct TraceRecord {
  int iteration = 0;
  double temperature = 0.0;
  double current_cost = 0.0;
  double best_cost = 0.0;
  bool accepted = false;
  int move_type = single_func_perturb;
  std::vector<int> k_values;
};

struct SAResult {
  int k_subset_size = 0;
  std::vector<StateVector> basis;
  std::vector<Complex> coefficients;
  double error = 0.0;
  double cost = 0.0;
  std::vector<TraceRecord> trace;
};

/// What propose_move changed, so that revert_move can undo it.
struct MoveRecord {
  int move_type = single_func_perturb;
  std::vector<int> indices;
  std::vector<StateVector> saved_states;
};

/// Argument checks of a search, each throwing std::invalid_argument with the message
/// of its first failing rule. validate_sa_arguments runs all of them in order:
/// target non-empty, validate_sa_problem, validate_sa_basis_size, one
/// validate_sa_basis_entry per entry, validate_sa_settings, then finite amplitudes in
/// the target and in every entry (require_finite_amplitudes).
void validate_sa_arguments(const SAConfig& config, const StateVector& target, int n_orig, int p_prime,
                           int k_subset_size, const std::vector<StateVector>& initial_basis);
/// n_orig > 0, p_prime >= 2, k_subset_size > 0, -1 <= fixed_dimension <= n_orig.
void validate_sa_problem(int n_orig, int p_prime, int k_subset_size, int fixed_dimension);
/// An initial basis is empty or has k_subset_size entries.
void validate_sa_basis_size(std::size_t entries, int k_subset_size);
/// An initial basis entry is as long as the target.
void validate_sa_basis_entry(std::size_t entry_length, std::size_t target_length);
/// Schedule, tolerances, move probabilities, early exit and number of chains, in
/// that order (every field but fixed_dimension).
void validate_sa_settings(const SAConfig& config);
/// Message of the rule num_chains > 0.
inline constexpr const char* kNumChainsMessage = "num_chains must be positive.";

/// A double in [0, 1) from exactly one engine output.
double uniform_real(Rng& rng);

/// Support size of each state as a dimension: round(log_p c) for c amplitudes of
/// modulus above 1e-5, 0 for none.
std::vector<int> support_dimensions(const std::vector<StateVector>& basis, int p);

/// One random change of `state` (not normalised): a permuting/re-phasing gate when
/// config.fixed_dimension >= 0, otherwise a random Clifford (with probability
/// config.clifford_ratio) or a random Pauli-string projection.
/// Throws std::invalid_argument if `state` is not a state of n qudits of dimension p.
StateVector perturb_state(const SAConfig& config, int n, int p, Rng& rng, const StateVector& state);

/// Proposes one move on `basis` (k states) and keeps column i of `workspace` equal to
/// basis[i]; returns what was replaced. Throws std::invalid_argument when the
/// generator returns a state of the wrong length.
MoveRecord propose_move(const SAConfig& config, int n, int p, int k, Rng& rng, const BasisStateGenerator& generator,
                        std::vector<StateVector>& basis, LeastSquaresWorkspace& workspace);

/// A random change of one basis state, drawn from the given engine (not normalised).
using StatePerturbation = std::function<StateVector(Rng&, const StateVector&)>;

/// propose_move with another change of one state than perturb_state: the same kinds
/// of proposal with the same draws, each perturbed state coming from `perturb`.
MoveRecord propose_move(const SAConfig& config, int k, Rng& rng, const BasisStateGenerator& generator,
                        const StatePerturbation& perturb, std::vector<StateVector>& basis,
                        LeastSquaresWorkspace& workspace);

/// Restores the states saved in `record` into `basis` and `workspace`.
void revert_move(MoveRecord& record, std::vector<StateVector>& basis, LeastSquaresWorkspace& workspace);

/// One annealing chain seeded with `seed`; writes its log lines to standard error
/// when `verbose`. The arguments must have passed validate_sa_arguments; `generator`
/// may be empty only when `initial_basis` is not. `should_stop` is called between
/// proposals; when it returns true the chain throws SearchInterrupted.
SAResult run_sa_chain(const SAConfig& config, const StateVector& target, int n_orig, int p_prime, int k,
                      std::vector<StateVector> initial_basis, std::uint64_t seed, BasisStateGenerator generator,
                      bool verbose, const std::function<bool()>& should_stop = {});

/// The annealing search: checks its arguments, runs config.num_chains chains (chain
/// c seeded with seed + c*1000003 mod 2^64; several chains on worker threads, at most
/// as many at once as the hardware has threads) and returns the result of the chain
/// with the strictly lowest cost, the lowest index among equals (a NaN cost ranks
/// after every number). Throws std::invalid_argument for bad arguments (non-finite
/// amplitudes included); an exception of a chain is rethrown after every started
/// chain has ended. `interrupted` is polled from the calling thread;
/// when it returns true the search throws SearchInterrupted once its chains have ended.
/// `progress` is called on the same thread with the proposals made out of
/// schedule_proposals per chain (a chain that exits early counts as complete).
SAResult run_sa_pauli_expansion(const SAConfig& config, const StateVector& target, int n_orig, int p_prime,
                                int k_subset_size, std::vector<StateVector> initial_basis, std::uint64_t seed,
                                BasisStateGenerator generator, const InterruptCheck& interrupted = {},
                                const ProgressCallback& progress = {});

/// The proposals of one chain that runs its whole schedule: num_iterations_at_temp
/// per temperature from initial_temperature, times cooling_rate per level, while above
/// min_temperature (approximate where rounding decides the last level). Throws nothing.
double schedule_proposals(const SAConfig& config);

}  // namespace corvex

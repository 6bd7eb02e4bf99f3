// Search for k stabilizer states whose span holds a target state: replicas running
// restarted annealing cycles over the annealer's kinds of moves and its
// least-squares cost, in parallel and reproducibly.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "core/decomposition/annealing_moves.hpp"
#include "core/decomposition/search_trace.hpp"
#include "core/runtime/interrupt.hpp"
#include "core/runtime/progress_meter.hpp"

namespace corvex {

struct DecompositionSearchConfig {
  /// Independent replicas. Results depend on this number, not on num_threads.
  int num_replicas = 8;
  /// Each cycle of a replica cools geometrically from max_temperature to
  /// min_temperature over cycle_length proposals (0: 100 p^n k), then stays at
  /// min_temperature until stall_length proposals in a row (0: cycle_length / 3)
  /// have not lowered the cycle's best cost, and restarts from fresh random states.
  /// Temperatures apply to the relative residual ||target - sum_j c_j phi_j|| / ||target||.
  double max_temperature = 0.03;
  double min_temperature = 1e-4;
  std::int64_t cycle_length = 0;
  std::int64_t stall_length = 0;
  /// Weights of the moves, as in SAConfig: the share of single-state changes that
  /// apply a random Clifford (apply_random_local_frame_clifford) instead of a
  /// projection, the probability weight of changing two states at once and that of
  /// replacing a state by a fresh one.
  double clifford_ratio = 0.5;
  double two_func_perturb_prob = 0.3;
  double random_replace_prob = 0.01;
  /// Projections by the annealer's Pauli strings (apply_random_pauli_string: I - P for
  /// strings of I, X, Z and XZ, which keep real qubit states real) instead of Weyl
  /// operators. They favour one frame (real states), so they break the invariance
  /// described at run_decomposition_search.
  bool pauli_string_projections = false;
  /// A search among real qubit states, for a real target: fresh states are uniform
  /// real stabilizer states, the Clifford moves real Cliffords
  /// (apply_random_real_local_frame_clifford) and the projections those of
  /// pauli_string_projections, so every state stays real. The real stabilizer states
  /// are far fewer than all of them, and they hold every real target that a real
  /// decomposition holds. Needs p = 2 and a target whose imaginary parts are zero.
  bool real_states = false;
  /// Proposals each replica makes between two looks at the whole search.
  int sweep_length = 200;
  /// The search ends after the first round in which the best relative residual is
  /// at most this.
  double tolerance = 1e-9;
  /// Deterministic budget: the search ends after the first round that brings the
  /// number of proposals (all replicas together) to at least this; 0 means none.
  /// Rounds near the end are shortened, so the search makes fewer than
  /// max_proposals + num_replicas proposals, whatever sweep_length.
  std::int64_t max_proposals = 0;
  /// Wall-clock budget in seconds (infinity: none). A run ended by it depends on the
  /// machine's speed and load, so it is not reproducible.
  double time_limit = std::numeric_limits<double>::infinity();
  /// Worker threads; 0 means one per hardware thread. Never more than replicas.
  int num_threads = 0;
};

/// Why a search ended.
enum class SearchStop : int { exact = 0, proposals = 1, time = 2 };

struct DecompositionSearchResult {
  std::vector<StateVector> basis;
  std::vector<Complex> coefficients;
  /// ||target - sum_j c_j basis_j||, and the same divided by ||target||.
  double residual = 0.0;
  double relative_residual = 0.0;
  SearchStop stop = SearchStop::proposals;
  std::int64_t proposals = 0;
  std::int64_t rounds = 0;
  /// Cycles started, all replicas together (the first of each included).
  std::int64_t cycles = 0;
  double seconds = 0.0;
  /// The best relative residuals against the proposals, round by round.
  SearchTrace trace;
};

/// Checks the arguments of run_decomposition_search, before anything is allocated;
/// throws std::invalid_argument with a message that names the first bad one: among
/// them a p that is not a prime, k above p^n (the computational basis already holds
/// every target), a target whose squared norm is zero or outside what a search can
/// hold (require_searchable_scale), and a search whose memory
/// (decomposition_search_bytes) exceeds what is available (require_available_memory).
void validate_decomposition_search(const DecompositionSearchConfig& config, const StateVector& target, int n, int p,
                                   int k);

/// The bytes a search with `config` for k states of n qudits of dimension p holds at
/// once, every term counted (the k x k matrices of each replica as well as its k
/// vectors of p^n amplitudes); UINT64_MAX when that does not fit 64 bits. Throws
/// nothing.
std::uint64_t decomposition_search_bytes(const DecompositionSearchConfig& config, int n, int p, int k);

/// The number of worker threads a search with `config` starts: num_threads, or the
/// hardware's thread count when it is 0, at most num_replicas.
int decomposition_search_threads(const DecompositionSearchConfig& config);

/// cycle_length and stall_length with their defaults filled in for a search of k
/// states of n qudits of dimension p; a default beyond 64 bits saturates at INT64_MAX.
std::pair<std::int64_t, std::int64_t> cycle_lengths(const DecompositionSearchConfig& config, int n, int p, int k);

/// The temperature after `step` proposals of a cycle of `cycle_length` proposals:
/// max * (min / max)^(step / cycle_length), and min from the end of cooling on.
double cycle_temperature(const DecompositionSearchConfig& config, std::int64_t step, std::int64_t cycle_length);

/// The change of one state used by the search: with probability clifford_ratio a
/// random Clifford in a uniformly random local frame (apply_random_local_frame_clifford),
/// otherwise the projection onto a uniformly random eigenspace of a uniformly random
/// Weyl operator (draw_weyl_operator, apply_weyl_projection), or with
/// pauli_string_projections a random Pauli-string projection (apply_random_pauli_string
/// without the even-Y rule). Without pauli_string_projections, the law of the
/// change of C|s> is that of C times the change of |s>, for every local Clifford C:
/// local Cliffords permute the Weyl operators (up to a phase, which the uniform
/// eigenvalue absorbs) and leave the laws of the Clifford moves unchanged. With
/// real_states, the real Clifford moves and the Pauli-string projections.
StateVector perturb_for_search(const DecompositionSearchConfig& config, int n, int p, Rng& rng,
                               const StateVector& state);

/// Progress report, called on the calling thread after a round: rounds and proposals
/// so far, seconds since the start, best relative residual.
using SearchProgress = std::function<void(std::int64_t rounds, std::int64_t proposals, double seconds,
                                          double best_relative_residual)>;

/// The search. A master Rng seeded with `seed` draws the seed of each replica's own
/// Rng, in replica order; each replica starts its first cycle from the states of
/// `initial_basis` (at most k, normalised; the rest from `generator`), and every later
/// cycle from k states of `generator`. In each
/// round every replica makes config.sweep_length proposals (propose_move with
/// perturb_for_search, then the Metropolis rule at its cycle's temperature), or
/// fewer once its residual is within tolerance. Replicas are shared among worker
/// threads, but no result depends on which thread ran which: unless the time limit
/// ends it, a run is reproducible from its seed, whatever num_threads.
///
/// Returns the basis of lowest residual seen (the earliest round, then the lowest
/// replica index, among equals). `interrupted` is polled from the calling thread
/// about every kInterruptPollMilliseconds; when it returns true the search throws
/// SearchInterrupted once every worker has ended. `progress` is called after the
/// first round, after each round that brings the best relative residual below a
/// new power of ten, and about every 10 seconds. `report` is called on the
/// calling thread at every poll with the larger of the shares of max_proposals and
/// time_limit used (counted after each round); an exception it throws ends the
/// search as an interrupt does, then propagates. Throws std::invalid_argument for
/// bad arguments, more than k initial states or one of the wrong length, or a
/// generator state of the wrong length; an exception of a worker is rethrown once
/// every worker has ended.
///
/// What does not depend on the frame: when `generator` draws uniformly from the
/// stabilizer states (draw_uniform_stabilizer_state), the initial basis is empty and
/// pauli_string_projections is off, a search for the target C|t> (C a local
/// Clifford) is the search for |t> with every state moved by C: fresh states have
/// the same law in both frames, so have the moves (see perturb_for_search), and
/// the cost, ||t - sum c_j s_j||, is unchanged by a unitary. Its chance of success
/// and its number of proposals then have the same law for every local frame of a
/// target (not the same value for a given seed).
DecompositionSearchResult run_decomposition_search(const DecompositionSearchConfig& config, const StateVector& target,
                                                   int n, int p, int k, std::uint64_t seed,
                                                   const BasisStateGenerator& generator,
                                                   const InterruptCheck& interrupted = {},
                                                   const SearchProgress& progress = {},
                                                   const ProgressCallback& report = {},
                                                   const std::vector<StateVector>& initial_basis = {});

}  // namespace corvex

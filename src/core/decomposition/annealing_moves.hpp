// The moves of the annealing searches: random changes of one or two basis states,
// or a fresh state, kept in step with the least-squares workspace, and their undo.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "core/base/random.hpp"
#include "core/base/state_vector.hpp"
#include "core/decomposition/annealing_settings.hpp"
#include "core/decomposition/least_squares.hpp"

namespace corvex {

/// Source of fresh random basis states: draws from the given engine and returns a
/// state of length p^n. May be empty (hold no callable).
using BasisStateGenerator = std::function<StateVector(Rng&)>;

/// Norm below which a fresh state from the generator is not normalised.
inline constexpr double kGeneratorNormFloor = 1e-12;

/// Move codes, as recorded in TraceRecord::move_type.
enum MoveType : int { random_replace = 0, two_func_perturb = 1, single_func_perturb = 2 };

/// What propose_move changed, so that revert_move can undo it.
struct MoveRecord {
  int move_type = single_func_perturb;
  std::vector<int> indices;
  std::vector<StateVector> saved_states;
};

/// A state from `generator`. Throws std::invalid_argument when it is not `length`
/// amplitudes long.
StateVector draw_from_generator(const BasisStateGenerator& generator, Rng& rng, std::size_t length);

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

}  // namespace corvex

// The moves of the annealing searches and their undo.
#include "core/decomposition/annealing_moves.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/base/clifford_gates.hpp"
#include "core/base/weyl_operators.hpp"

namespace corvex {

namespace {

// Random moves on a basis kept in two places, a vector of states and the columns of a
// least-squares workspace, and their undo. One uniform draw picks the kind of move, further draws
// pick the positions, and each replacement goes through one helper that saves the old state and
// then updates both copies. The undo replays the returned record, so it must run before another
// move changes the same basis. A changed state whose norm is too small is not installed, so a
// record may hold fewer indices than its move type suggests, or none.
constexpr double kPerturbNormFloor = 1e-9;

// Puts `state` at position i of the basis and column i of the workspace, saving the
// previous state in `record`.
void replace_basis_state(MoveRecord& record, int i, StateVector state, std::vector<StateVector>& basis,
                         LeastSquaresWorkspace& workspace) {
  // The old state is moved out, not copied, so basis[i] must be refilled before the column is set
  // from it.
  record.indices.push_back(i);
  record.saved_states.push_back(std::move(basis[i]));
  basis[i] = std::move(state);
  set_least_squares_basis_column(workspace, i, basis[i]);
}

void perturb_at(const StatePerturbation& perturb, Rng& rng, int i, MoveRecord& record, std::vector<StateVector>& basis,
                LeastSquaresWorkspace& workspace) {
  // A projection can nearly annihilate the state, and scaling up what is left would amplify
  // rounding noise; the old state then stays and nothing is recorded.
  StateVector state = perturb(rng, basis[i]);
  if (normalize_above(state, kPerturbNormFloor)) replace_basis_state(record, i, std::move(state), basis, workspace);
}

}  // namespace

StateVector draw_from_generator(const BasisStateGenerator& generator, Rng& rng, std::size_t length) {
  StateVector state = generator(rng);
  if (state.size() != length) {
    throw std::invalid_argument("the basis-state generator returned a state of length " +
                                std::to_string(state.size()) + " instead of " + std::to_string(length) + ".");
  }
  return state;
}

std::vector<int> support_dimensions(const std::vector<StateVector>& basis, int p) {
  std::vector<int> dimensions;
  dimensions.reserve(basis.size());
  for (const auto& state : basis) {
    const auto count = std::count_if(state.begin(), state.end(), [](const Complex& a) { return std::abs(a) > 1e-5; });
    // The quotient of logarithms may miss a whole number slightly, hence the rounding: 9
    // amplitudes at p = 3 give 2. A count of 0 is kept away from the logarithm.
    dimensions.push_back(count == 0 ? 0
                                    : static_cast<int>(std::round(std::log(static_cast<double>(count)) /
                                                                  std::log(static_cast<double>(p)))));
  }
  return dimensions;
}

StateVector perturb_state(const SAConfig& config, int n, int p, Rng& rng, const StateVector& state) {
  if (config.fixed_dimension >= 0) {
    // Gates 3 and 4 act on two different qudits, so a single qudit draws from 0 to 2 only.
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
  // With a zero ratio the first test fails and no number is drawn, which affects every later draw
  // from the engine.
  if (config.clifford_ratio > 0 && config.clifford_ratio > uniform_real(rng)) {
    return apply_random_single_gate_clifford(state, n, p, rng);
  }
  return apply_random_pauli_string(state, n, p, rng, config.use_real_qubit_moves).first;
}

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
  const double u = uniform_real(rng);
  // The probabilities are stacked thresholds for one draw: with 0.01 and 0.1, u = 0.005 replaces a
  // state, 0.05 changes two and 0.5 changes one. Without a generator, 0.005 falls through to the
  // two-state move if k > 1.
  if (generator && config.random_replace_prob > u) {
    record.move_type = random_replace;
    const auto i = static_cast<int>(uniform_int(rng, 0, k - 1));
    StateVector state = draw_from_generator(generator, rng, basis[i].size());
    if (normalize_above(state, kGeneratorNormFloor)) replace_basis_state(record, i, std::move(state), basis, workspace);
  } else if (k > 1 && config.random_replace_prob + config.two_func_perturb_prob > u) {
    record.move_type = two_func_perturb;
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

void revert_move(MoveRecord& record, std::vector<StateVector>& basis, LeastSquaresWorkspace& workspace) {
  // Forward order works because the indices of a record are distinct; with a repeated one, the
  // intermediate state would be restored last. The states are moved out, so a record can be undone
  // only once.
  for (std::size_t r = 0; r < record.indices.size(); ++r) {
    const int i = record.indices[r];
    basis[i] = std::move(record.saved_states[r]);
    set_least_squares_basis_column(workspace, i, basis[i]);
  }
}

}  // namespace corvex

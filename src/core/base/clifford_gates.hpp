// Clifford gates on qudit states: Fourier, phase, controlled shift and controlled
// phase, and the random gates the searches draw.
#pragma once

#include "core/base/random.hpp"
#include "core/base/state_vector.hpp"

namespace corvex {

/// Fourier gate H|a> = (1/sqrt p) sum_b w^(a b) |b> on `qudit`; for p = 2 the
/// real butterfly with 1/sqrt 2 = 0.7071067811865475. Returns a new vector.
/// Throws std::invalid_argument on a bad shape or qudit.
StateVector apply_clifford_H(const StateVector& state, int qudit, int n, int p);

/// Phase gate on `qudit`: diag(1, i) for p = 2, otherwise S|j> = w^(j^2) |j>
/// (diag(1, w, w) for p = 3). Returns a new vector.
/// Throws std::invalid_argument on a bad shape or qudit.
StateVector apply_clifford_S(const StateVector& state, int qudit, int n, int p);

/// Controlled shift |c, t> -> |c, t + c mod p> on (control_qudit, target_qudit).
/// Returns a new vector. Throws std::invalid_argument on a bad shape, a bad qudit
/// or equal qudits.
StateVector apply_clifford_CX(const StateVector& state, int control_qudit, int target_qudit, int n, int p);

/// Controlled phase |a, b> -> w^(a b) |a, b> on (qudit_a, qudit_b); symmetric in
/// the two qudits. Returns a new vector. Throws std::invalid_argument on a bad
/// shape, a bad qudit or equal qudits.
StateVector apply_clifford_CZ(const StateVector& state, int qudit_a, int qudit_b, int n, int p);

/// Draws a control qudit, then a target qudit redrawn until it differs from the
/// control (both uniform on 0..n-1), and applies CX with them.
/// Throws std::invalid_argument on a bad shape or when n < 2.
StateVector apply_random_clifford_CX(const StateVector& state, int n, int p, Rng& rng);

/// Applies one random gate among H, S and CX: draws the gate (0 H, 1 S, 2 CX; with
/// one qudit a drawn CX is redrawn among H and S), then the qudit, or the control
/// and a target redrawn until it differs. With n = 0 returns a copy and draws
/// nothing. Throws std::invalid_argument on a bad shape.
StateVector apply_random_single_gate_clifford(const StateVector& state, int n, int p, Rng& rng);

}  // namespace corvex

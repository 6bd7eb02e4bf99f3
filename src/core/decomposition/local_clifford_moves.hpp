// The Clifford moves of the decomposition search, drawn from laws that conjugation by
// any local Clifford leaves unchanged: a uniform single-qudit Clifford, and a CZ in
// a uniformly random local frame.
#pragma once

#include <vector>

#include "core/base/random.hpp"
#include "core/base/state_vector.hpp"

namespace corvex {

/// A p x p unitary, row-major: entry (row, column) at row * p + column.
using QuditMatrix = std::vector<Complex>;

/// A single-qudit Clifford drawn uniformly (up to phase) from the p^3 (p^2 - 1) of
/// them: a uniform Weyl operator X^u Z^v times a lift of a uniform element of
/// SL(2, p) through its Bruhat decomposition, M_a S^y (F S^x)^[big cell], where S^y is
/// the phase gate |j> -> w^(y j^2)|j> (i^(y j) for qubits), F the Fourier gate and M_a
/// |j> -> |a j>. Each Clifford arises from exactly one draw, so for every Clifford C
/// the law of C D C^dagger is the law of D.
///
/// Args: p >= 2 prime, rng the engine. Returns: the unitary.
QuditMatrix draw_uniform_qudit_clifford(int p, Rng& rng);

/// `gate` applied to `qudit` of `state`. Returns a new vector. Throws
/// std::invalid_argument on a bad shape, qudit or matrix size.
StateVector apply_qudit_matrix(const StateVector& state, int qudit, int n, int p, const QuditMatrix& gate);

/// The change of one state by a random Clifford: with n >= 2 and probability 1/3, a
/// CZ on a uniform pair of qudits in a uniformly random local frame (A (x) B) CZ
/// (A (x) B)^dagger; otherwise a uniform single-qudit Clifford on a uniform qudit.
/// Both laws are invariant under conjugation by local Cliffords, so the move treats
/// a target and its local-Clifford images alike.
///
/// Args: state of n qudits of dimension p, rng the engine. Returns: the new state.
/// Throws std::invalid_argument on a bad shape.
StateVector apply_random_local_frame_clifford(const StateVector& state, int n, int p, Rng& rng);

/// A real single-qubit Clifford drawn uniformly (up to sign) from the eight of them,
/// X^u Z^v H^h, the Cliffords that keep real states real.
///
/// Args: rng the engine. Returns: the 2 x 2 orthogonal matrix.
QuditMatrix draw_uniform_real_qubit_clifford(Rng& rng);

/// apply_random_local_frame_clifford for qubits with real Cliffords only
/// (draw_uniform_real_qubit_clifford for the gate and the frame of the CZ), so that a
/// real state stays real.
///
/// Args: state of n qubits, rng the engine. Returns: the new state.
/// Throws std::invalid_argument on a bad shape.
StateVector apply_random_real_local_frame_clifford(const StateVector& state, int n, Rng& rng);

}  // namespace corvex

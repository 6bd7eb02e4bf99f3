// Weyl (generalised Pauli) operators on qudit states: X, Z, Y, random Pauli strings
// and the projections onto the eigenspaces of a Weyl operator.
#pragma once

#include <utility>
#include <vector>

#include "core/base/random.hpp"
#include "core/base/state_vector.hpp"

namespace corvex {

/// X (shift |j> -> |j+1 mod p>) on `qudit`; returns a new vector.
/// Throws std::invalid_argument on a bad shape or qudit.
StateVector apply_X(const StateVector& state, int qudit, int n, int p);

/// Z (clock |j> -> w^j |j>) on `qudit`; returns a new vector.
/// Throws std::invalid_argument on a bad shape or qudit.
StateVector apply_Z(const StateVector& state, int qudit, int n, int p);

/// Y = X Z (Z first, no extra phase): |j> -> w^j |j+1 mod p>; for p = 2 the real
/// matrix with Y|0> = |1>, Y|1> = -|0>. Throws std::invalid_argument on a bad shape or qudit.
StateVector apply_Y(const StateVector& state, int qudit, int n, int p);

/// Draws a Pauli string of n letters from "IXYZ" (one engine output per letter,
/// qudit 0 first; for p = 2 with `even_y_constraint`, redraws until the number of
/// Y letters is even, forcing it on the 100th string) and returns
/// (sum_{t=0}^{p-1} (w P)^t applied to `state`, the string). Not normalised.
/// Throws std::invalid_argument on a bad shape.
std::pair<StateVector, std::vector<char>> apply_random_pauli_string(
    const StateVector& state, int n, int p, Rng& rng, bool even_y_constraint);

/// A Weyl operator W = X^shifts[0] Z^clocks[0] (x) ... on n qudits, W|d> =
/// w^(clocks . d) |d + shifts>, times i^(shifts . clocks) for p = 2 (the Hermitian
/// Pauli operator), and one of its eigenvalues w^eigenvalue; all entries in 0..p-1.
struct WeylOperator {
  std::vector<int> shifts;
  std::vector<int> clocks;
  int eigenvalue = 0;
};

/// sum_{t=0}^{p-1} (w^(-eigenvalue) W)^t applied to `state`, not normalised. W^p = 1,
/// so this is p times the projection onto the eigenspace of W with eigenvalue
/// w^eigenvalue, and it takes a stabilizer state to a multiple of a stabilizer state
/// (possibly zero). Throws std::invalid_argument on a bad shape, or shifts/clocks
/// that are not n entries in 0..p-1.
StateVector apply_weyl_projection(const StateVector& state, int n, int p, const WeylOperator& weyl);

/// A Weyl operator and eigenvalue drawn uniformly: for each qudit in order its
/// shift, then its clock, then the eigenvalue, each by uniform_int(rng, 0, p-1).
WeylOperator draw_weyl_operator(int n, int p, Rng& rng);

}  // namespace corvex

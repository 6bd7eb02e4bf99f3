// Qudit state vectors, random primitives, Pauli operators and Clifford gates.
//
// A state of n qudits of prime dimension p is a vector of p^n amplitudes; qudit 0
// is the most significant base-p digit of the index.
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace corvex {

using Complex = std::complex<double>;
using StateVector = std::vector<Complex>;
// MT19937-64 with the standard single-integer seeding: a seed fixes every result.
using Rng = std::mt19937_64;

/// Asked by a long search, only from the thread that called it and about every
/// kInterruptPollMilliseconds, whether to stop early. An empty check never stops.
using InterruptCheck = std::function<bool()>;
inline constexpr int kInterruptPollMilliseconds = 100;

/// Thrown by a search that stopped because its InterruptCheck asked it to, once
/// every thread the search started has ended.
struct SearchInterrupted : std::runtime_error {
  SearchInterrupted() : std::runtime_error("search interrupted") {}
};

/// base^exponent in unsigned 64-bit arithmetic; nullopt when exponent < 0 or a
/// product overflows. Never throws.
std::optional<std::uint64_t> checked_power(std::uint64_t base, int exponent);

/// Checks that `state` can be a state of n qudits of dimension p: p >= 2, n >= 0,
/// p^n fits and equals the length. Returns p^n. Throws std::invalid_argument.
std::size_t require_state_shape(const StateVector& state, int n, int p);

/// Throws std::invalid_argument "NAME holds a non-finite amplitude (VALUE) at index I."
/// for the first of the `size` amplitudes at `data` whose real or imaginary part is a
/// NaN or an infinity; VALUE is that part ("nan", "-inf", or "infj" for an imaginary one).
void require_finite_amplitudes(const Complex* data, std::size_t size, const std::string& name);
inline void require_finite_amplitudes(const StateVector& state, const std::string& name) {
  require_finite_amplitudes(state.data(), state.size(), name);
}

/// Throws std::invalid_argument unless 0 <= qudit < n.
void require_qudit(int qudit, int n);

/// Stride p^(n-1-q) of each qudit q (64-bit). Assumes a valid shape.
std::vector<std::int64_t> qudit_strides(int n, int p);

/// Uniform integer in [lo, hi] by the multiply-and-reject rule: one engine output
/// per draw unless rejected; for a power-of-two range size never rejects and
/// returns lo plus the top bits of the output. Consumes outputs of `rng`.
std::int64_t uniform_int(Rng& rng, std::int64_t lo, std::int64_t hi);

/// Two distinct integers in [0, count): the first drawn once, the second redrawn
/// until it differs. Throws std::invalid_argument when count < 2.
std::pair<int, int> draw_distinct_pair(Rng& rng, int count);

/// Divides `state` by its Euclidean norm when the norm is strictly above `floor`;
/// returns false, leaving the state as it is, otherwise.
bool normalize_above(StateVector& state, double floor);

/// The p powers t_k = w^k of w = exp(2 pi i / p), built by repeated multiplication
/// (t_0 = 1). Throws std::invalid_argument when p < 1.
std::vector<Complex> omega_powers(int p);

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

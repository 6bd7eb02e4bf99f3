// Qudit state vectors and the checks of their shape and amplitudes.
//
// A state of n qudits of prime dimension p is a vector of p^n amplitudes; qudit 0
// is the most significant base-p digit of the index.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvex {

using Complex = std::complex<double>;
using StateVector = std::vector<Complex>;

/// base^exponent in unsigned 64-bit arithmetic; nullopt when exponent < 0 or a
/// product overflows. Never throws.
std::optional<std::uint64_t> checked_power(std::uint64_t base, int exponent);

/// Whether `value` is a prime. Throws nothing.
bool is_prime(int value);

/// Throws std::invalid_argument "the qudit dimension must be a prime, got P." unless
/// p is a prime: the stabilizer states of every search are those of prime p.
void require_prime_dimension(int p);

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

/// The largest |log10| of a state's squared norm that a search accepts: its
/// fidelities, residuals and bounds (up to 2^31 times the squared norm) stay normal
/// doubles.
inline constexpr int kMaxLog10SquaredNorm = 280;

/// log10 of the squared norm of `state` (finite amplitudes), computed after scaling
/// by the largest part so that it neither overflows nor underflows; -inf for a zero
/// state. Throws nothing.
double log10_squared_norm(const StateVector& state);

/// The Euclidean norm of `state` (finite amplitudes), computed after scaling by the
/// largest part; exact to rounding whenever the result is a normal double. Throws
/// nothing.
double state_norm(const StateVector& state);

/// The one scale check of every search's target: throws std::invalid_argument "the
/// state's squared norm, about 1eE, is outside the range a search can hold (1e-280
/// to 1e280): normalise the state." for a nonzero state outside that range. A zero
/// state passes (each search says what zero means to it).
void require_searchable_scale(const StateVector& state);

/// Throws std::invalid_argument unless 0 <= qudit < n.
void require_qudit(int qudit, int n);

/// Stride p^(n-1-q) of each qudit q (64-bit). Assumes a valid shape.
std::vector<std::int64_t> qudit_strides(int n, int p);

/// Divides `state` by its Euclidean norm when the norm is strictly above `floor`;
/// returns false, leaving the state as it is, otherwise.
bool normalize_above(StateVector& state, double floor);

/// The p powers t_k = w^k of w = exp(2 pi i / p), built by repeated multiplication
/// (t_0 = 1). Throws std::invalid_argument when p < 1.
std::vector<Complex> omega_powers(int p);

}  // namespace corvex

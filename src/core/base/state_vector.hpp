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

/// Divides `state` by its Euclidean norm when the norm is strictly above `floor`;
/// returns false, leaving the state as it is, otherwise.
bool normalize_above(StateVector& state, double floor);

/// The p powers t_k = w^k of w = exp(2 pi i / p), built by repeated multiplication
/// (t_0 = 1). Throws std::invalid_argument when p < 1.
std::vector<Complex> omega_powers(int p);

}  // namespace corvex

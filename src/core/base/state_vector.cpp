// Shape, finiteness and normalisation of qudit state vectors.
#include "core/base/state_vector.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace corvex {

std::optional<std::uint64_t> checked_power(std::uint64_t base, int exponent) {
  if (exponent < 0) return std::nullopt;
  std::uint64_t result = 1;
  for (int i = 0; i < exponent; ++i) {
    // Tests before multiplying, since the wrapped product would not reveal the overflow. For base
    // 2, a result of 2^63 exceeds UINT64_MAX / 2 = 2^63 - 1, so 2^64 is refused. Base 0 is
    // excluded to avoid dividing by zero.
    if (base != 0 && result > UINT64_MAX / base) return std::nullopt;
    result *= base;
  }
  return result;
}

bool is_prime(int value) {
  if (value < 2) return false;
  // The 64-bit divisor matters near the top of int: for 2147483647 the loop ends at 46341, whose
  // square no longer fits 32 bits.
  for (std::int64_t divisor = 2; divisor * divisor <= value; ++divisor) {
    if (value % divisor == 0) return false;
  }
  return true;
}

void require_prime_dimension(int p) {
  if (!is_prime(p)) throw std::invalid_argument("the qudit dimension must be a prime, got " + std::to_string(p) + ".");
}

// p and n are checked first, so an empty power can only mean overflow. For n = 0 the expected
// length is 1.
std::size_t require_state_shape(const StateVector& state, int n, int p) {
  if (p < 2) throw std::invalid_argument("p must be at least 2.");
  if (n < 0) throw std::invalid_argument("n must be non-negative.");
  const auto length = checked_power(static_cast<std::uint64_t>(p), n);
  if (!length) throw std::invalid_argument("p ** n is too large.");
  if (state.size() != *length) {
    throw std::invalid_argument("state length " + std::to_string(state.size()) +
                                " differs from p ** n = " + std::to_string(*length) + ".");
  }
  return state.size();
}

namespace {

// The norm as scale * root, scale the largest part: neither factor overflows or
// underflows, whatever the amplitudes' range.
struct ScaledNorm {
  double scale = 0.0;
  double root = 0.0;
};

ScaledNorm scaled_norm(const StateVector& state) {
  ScaledNorm norm;
  for (const Complex& amplitude : state) {
    norm.scale = std::max({norm.scale, std::abs(amplitude.real()), std::abs(amplitude.imag())});
  }
  // A zero state returns with both factors 0, before the division by scale below.
  if (norm.scale == 0.0) return norm;
  double scaled_square_sum = 0.0;
  // After division no part exceeds 1 in modulus and at least one equals 1, so the sum cannot
  // vanish. For one amplitude 3e200 + 4e200i, scale is 4e200, the sum is 0.5625 + 1 and root is
  // 1.25, giving the norm 5e200 although its square would overflow.
  for (const Complex& amplitude : state) scaled_square_sum += std::norm(amplitude / norm.scale);
  norm.root = std::sqrt(scaled_square_sum);
  return norm;
}

}  // namespace

double log10_squared_norm(const StateVector& state) {
  const ScaledNorm norm = scaled_norm(state);
  if (norm.scale == 0.0) return -std::numeric_limits<double>::infinity();
  // Adds logarithms instead of multiplying the factors, so the squared norm itself, possibly
  // beyond the double range, is never formed.
  return 2.0 * (std::log10(norm.scale) + std::log10(norm.root));
}

double state_norm(const StateVector& state) {
  const ScaledNorm norm = scaled_norm(state);
  return norm.scale * norm.root;
}

void require_searchable_scale(const StateVector& state) {
  const double log10_norm = log10_squared_norm(state);
  // The infinity test lets the zero state through: its logarithm is -inf, whose absolute value
  // would otherwise exceed the limit.
  if (std::isinf(log10_norm) || std::abs(log10_norm) <= kMaxLog10SquaredNorm) return;
  throw std::invalid_argument("the state's squared norm, about 1e" + std::to_string(std::lround(log10_norm)) +
                              ", is outside the range a search can hold (1e-" + std::to_string(kMaxLog10SquaredNorm) +
                              " to 1e" + std::to_string(kMaxLog10SquaredNorm) + "): normalise the state.");
}

void require_finite_amplitudes(const Complex* data, std::size_t size, const std::string& name) {
  for (std::size_t i = 0; i < size; ++i) {
    const double re = data[i].real();
    const double im = data[i].imag();
    if (std::isfinite(re) && std::isfinite(im)) continue;
    // When both parts are non-finite, the real one is reported.
    const bool real_part = !std::isfinite(re);
    const double part = real_part ? re : im;
    // NaN is tested before the sign because NaN < 0 is false and would be reported as "inf".
    const std::string value = std::isnan(part) ? "nan" : (part < 0 ? "-inf" : "inf");
    throw std::invalid_argument(name + " holds a non-finite amplitude (" + value + (real_part ? "" : "j") +
                                ") at index " + std::to_string(i) + ".");
  }
}

void require_qudit(int qudit, int n) {
  if (qudit < 0 || qudit >= n) {
    throw std::invalid_argument("qudit index " + std::to_string(qudit) + " is outside 0.." +
                                std::to_string(n - 1) + ".");
  }
}

std::vector<std::int64_t> qudit_strides(int n, int p) {
  std::vector<std::int64_t> strides(static_cast<std::size_t>(std::max(n, 0)));
  std::int64_t s = 1;
  // Runs from the last qudit, the least significant digit with stride 1, up to qudit 0. For n = 3
  // and p = 3 the result is {9, 3, 1}. A negative n yields an empty vector.
  for (int q = n - 1; q >= 0; --q) {
    strides[static_cast<std::size_t>(q)] = s;
    s *= p;
  }
  return strides;
}
bool normalize_above(StateVector& state, double floor) {
  double squared_norm = 0.0;
  for (const Complex& z : state) squared_norm += z.real() * z.real() + z.imag() * z.imag();
  const double norm = std::sqrt(squared_norm);
  // Written as a negated comparison so that a NaN norm is refused too. With floor = 0 it also
  // turns away a zero state, which would otherwise be divided by 0.
  if (!(norm > floor)) return false;
  for (Complex& z : state) z = Complex(z.real() / norm, z.imag() / norm);
  return true;
}

std::vector<Complex> omega_powers(int p) {
  if (p < 1) throw std::invalid_argument("p must be at least 1.");
  constexpr double two_pi = 6.283185307179586;
  const Complex w = std::exp(Complex(0.0, two_pi / p));
  std::vector<Complex> powers(static_cast<std::size_t>(p));
  powers[0] = Complex(1.0, 0.0);
  // Each power builds on the previous one, so rounding accumulates with k. Callers index this
  // table with exponents already reduced mod p.
  for (int k = 1; k < p; ++k) powers[k] = powers[k - 1] * w;
  return powers;
}

}  // namespace corvex

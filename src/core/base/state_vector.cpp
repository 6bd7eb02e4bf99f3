// Shape, finiteness and normalisation of qudit state vectors.
#include "core/base/state_vector.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace corvex {

std::optional<std::uint64_t> checked_power(std::uint64_t base, int exponent) {
  if (exponent < 0) return std::nullopt;
  std::uint64_t result = 1;
  for (int i = 0; i < exponent; ++i) {
    if (base != 0 && result > UINT64_MAX / base) return std::nullopt;
    result *= base;
  }
  return result;
}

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

void require_finite_amplitudes(const Complex* data, std::size_t size, const std::string& name) {
  for (std::size_t i = 0; i < size; ++i) {
    const double re = data[i].real();
    const double im = data[i].imag();
    if (std::isfinite(re) && std::isfinite(im)) continue;
    const bool real_part = !std::isfinite(re);
    const double part = real_part ? re : im;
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
  for (int k = 1; k < p; ++k) powers[k] = powers[k - 1] * w;
  return powers;
}

}  // namespace corvex

// Weyl (generalised Pauli) operators on qudit states: X, Z, Y, random Pauli strings
// and the projections onto their eigenspaces.
#include "core/base/weyl_operators.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

#include "core/base/qudit_runs.hpp"

namespace corvex {

using qudit_runs::checked_stride;
using qudit_runs::for_each_run;

StateVector apply_X(const StateVector& state, int qudit, int n, int p) {
  const auto s = static_cast<std::size_t>(checked_stride(state, qudit, n, p));
  StateVector out(state.size());
  for_each_run(state.size(), static_cast<std::int64_t>(s), p, [&](std::size_t block, int d) {
    const int from = d == 0 ? p - 1 : d - 1;
    std::copy_n(state.begin() + static_cast<std::ptrdiff_t>(block + from * s), s,
                out.begin() + static_cast<std::ptrdiff_t>(block + d * s));
  });
  return out;
}

StateVector apply_Z(const StateVector& state, int qudit, int n, int p) {
  const auto s = static_cast<std::size_t>(checked_stride(state, qudit, n, p));
  const auto t = omega_powers(p);
  StateVector out(state.size());
  for_each_run(state.size(), static_cast<std::int64_t>(s), p, [&](std::size_t block, int d) {
    const std::size_t begin = block + d * s;
    for (std::size_t i = begin; i < begin + s; ++i) out[i] = state[i] * t[d];
  });
  return out;
}

StateVector apply_Y(const StateVector& state, int qudit, int n, int p) {
  const auto s = static_cast<std::size_t>(checked_stride(state, qudit, n, p));
  const auto t = omega_powers(p);
  StateVector out(state.size());
  for_each_run(state.size(), static_cast<std::int64_t>(s), p, [&](std::size_t block, int d) {
    const int from = d == 0 ? p - 1 : d - 1;
    const std::size_t source = block + from * s;
    const std::size_t dest = block + d * s;
    for (std::size_t i = 0; i < s; ++i) out[dest + i] = t[from] * state[source + i];
  });
  return out;
}

namespace {

std::vector<char> draw_pauli_letters(int n, int p, Rng& rng, bool even_y_constraint) {
  static constexpr char letters[] = "IXYZ";
  std::vector<char> string(static_cast<std::size_t>(n));
  const auto draw = [&] {
    int y_count = 0;
    for (auto& letter : string) {
      letter = letters[uniform_int(rng, 0, 3)];
      y_count += letter == 'Y';
    }
    return y_count;
  };
  const bool rule_in_force = even_y_constraint && p == 2;
  int y_count = draw();
  for (int attempt = 1; rule_in_force && y_count % 2 != 0 && attempt < 100; ++attempt) y_count = draw();
  if (rule_in_force && y_count % 2 != 0) string.back() = string.back() == 'Y' ? 'X' : 'Y';
  return string;
}

}  // namespace

namespace {

// Tabulates a monomial operator M (a permutation of the basis with phases): index j goes
// to image[j] = j + offset with factor phase[j], where (offset, factor) = visit(digits of j).
// The map is the same for every power of M, so it is decoded once, with the digits kept
// by an odometer (qudit n-1 fastest) rather than divided out.
template <typename Visit>
void decode_monomial(std::size_t length, int n, int p, std::vector<std::size_t>& image, std::vector<Complex>& phase,
                     Visit visit) {
  image.resize(length);
  phase.resize(length);
  std::vector<int> digits(static_cast<std::size_t>(n), 0);
  for (std::size_t j = 0; j < length; ++j) {
    const auto [offset, factor] = visit(digits);
    image[j] = static_cast<std::size_t>(static_cast<std::int64_t>(j) + offset);
    phase[j] = factor;
    for (int k = n - 1; k >= 0 && ++digits[k] == p; --k) digits[k] = 0;
  }
}

// sum_{t=0}^{p-1} (w M)^t applied to `state`, for the monomial operator M that sends
// the amplitude at index j to index image[j] with factor phase[j]. The weights w^t
// come from repeated multiplication by w.
StateVector sum_of_monomial_powers(const StateVector& state, const std::vector<std::size_t>& image,
                                   const std::vector<Complex>& phase, Complex w, int p) {
  const std::size_t length = state.size();
  StateVector acc = state;
  StateVector src = state;
  StateVector dst(length);
  Complex weight = w;
  for (int power = 1; power < p; ++power) {
    for (std::size_t j = 0; j < length; ++j) dst[image[j]] = phase[j] * src[j];
    for (std::size_t j = 0; j < length; ++j) acc[j] += weight * dst[j];
    weight *= w;
    std::swap(src, dst);
  }
  return acc;
}

// The same sum for a qubit monomial, p = 2, read off bit masks instead of tables:
// M sends index j to j ^ flip with factor by_count[popcount(j & signs)], and the
// result is state + w M state, computed in the order sum_of_monomial_powers takes.
StateVector sum_of_qubit_monomial(const StateVector& state, std::size_t flip, std::size_t signs,
                                  const std::vector<Complex>& by_count, Complex w) {
  StateVector acc(state.size());
  for (std::size_t j = 0; j < state.size(); ++j) {
    const std::size_t from = j ^ flip;
    acc[j] = state[j] + w * (by_count[static_cast<std::size_t>(std::popcount(from & signs))] * state[from]);
  }
  return acc;
}

// The basis-index bits of the qubits k with has(k): qubit n - 1 is the lowest bit.
template <typename Has>
std::size_t qubit_mask(int n, Has has) {
  std::size_t mask = 0;
  for (int k = 0; k < n; ++k) {
    if (has(k)) mask |= std::size_t{1} << (n - 1 - k);
  }
  return mask;
}

}  // namespace

std::pair<StateVector, std::vector<char>> apply_random_pauli_string(
    const StateVector& state, int n, int p, Rng& rng, bool even_y_constraint) {
  const std::size_t length = require_state_shape(state, n, p);
  std::vector<char> string = draw_pauli_letters(n, p, rng, even_y_constraint);
  const auto t = omega_powers(p);
  if (p == 2) {
    const std::size_t flip = qubit_mask(n, [&](int k) { return string[k] == 'X' || string[k] == 'Y'; });
    const std::size_t signs = qubit_mask(n, [&](int k) { return string[k] == 'Z' || string[k] == 'Y'; });
    // The factor of m signs, by repeated multiplication as the general case forms it.
    std::vector<Complex> by_count(static_cast<std::size_t>(n) + 1, Complex(1.0, 0.0));
    for (int m = 1; m <= n; ++m) by_count[m] = by_count[m - 1] * t[1];
    return {sum_of_qubit_monomial(state, flip, signs, by_count, t[1]), std::move(string)};
  }
  const auto strides = qudit_strides(n, p);

  // P permutes the basis: index j goes to image[j] with factor phase[j].
  std::vector<std::size_t> image;
  std::vector<Complex> phase;
  decode_monomial(length, n, p, image, phase, [&](const std::vector<int>& digits) {
    Complex factor(1.0, 0.0);
    std::int64_t offset = 0;
    for (int k = 0; k < n; ++k) {
      const int d = digits[k];
      const char letter = string[k];
      if (letter == 'Z' || letter == 'Y') factor *= t[d];
      if (letter == 'X' || letter == 'Y') offset += d + 1 < p ? strides[k] : -(p - 1) * strides[k];
    }
    return std::pair{offset, factor};
  });
  return {sum_of_monomial_powers(state, image, phase, t[1], p), std::move(string)};
}

StateVector apply_weyl_projection(const StateVector& state, int n, int p, const WeylOperator& weyl) {
  const std::size_t length = require_state_shape(state, n, p);
  if (weyl.shifts.size() != static_cast<std::size_t>(n) || weyl.clocks.size() != static_cast<std::size_t>(n)) {
    throw std::invalid_argument("a Weyl operator on n qudits needs n shifts and n clocks.");
  }
  const auto in_field = [p](int x) { return x >= 0 && x < p; };
  if (!std::all_of(weyl.shifts.begin(), weyl.shifts.end(), in_field) ||
      !std::all_of(weyl.clocks.begin(), weyl.clocks.end(), in_field) || !in_field(weyl.eigenvalue)) {
    throw std::invalid_argument("Weyl shifts, clocks and eigenvalue must lie in 0..p-1.");
  }
  const auto t = omega_powers(p);
  // For p = 2 the factor i^(shifts . clocks) makes W Hermitian, so that W^2 = 1.
  Complex weight = t[(p - weyl.eigenvalue) % p];
  if (p == 2) {
    int overlap = 0;
    for (int k = 0; k < n; ++k) overlap += weyl.shifts[k] * weyl.clocks[k];
    if (overlap % 2 == 1) weight = Complex(-weight.imag(), weight.real());
    if (overlap % 4 >= 2) weight = -weight;
    const std::size_t flip = qubit_mask(n, [&](int k) { return weyl.shifts[k] != 0; });
    const std::size_t signs = qubit_mask(n, [&](int k) { return weyl.clocks[k] != 0; });
    std::vector<Complex> by_count(static_cast<std::size_t>(n) + 1);
    for (int m = 0; m <= n; ++m) by_count[m] = t[static_cast<std::size_t>(m % 2)];
    return sum_of_qubit_monomial(state, flip, signs, by_count, weight);
  }
  const auto strides = qudit_strides(n, p);
  // W |d> = w^(clocks . d) |d + shifts>.
  std::vector<std::size_t> image;
  std::vector<Complex> phase;
  decode_monomial(length, n, p, image, phase, [&](const std::vector<int>& digits) {
    std::int64_t exponent = 0;
    std::int64_t offset = 0;
    for (int k = 0; k < n; ++k) {
      exponent += static_cast<std::int64_t>(weyl.clocks[k]) * digits[k];
      offset += ((digits[k] + weyl.shifts[k]) % p - digits[k]) * strides[k];
    }
    return std::pair{offset, t[static_cast<std::size_t>(exponent % p)]};
  });
  return sum_of_monomial_powers(state, image, phase, weight, p);
}

WeylOperator draw_weyl_operator(int n, int p, Rng& rng) {
  WeylOperator weyl;
  weyl.shifts.resize(static_cast<std::size_t>(std::max(n, 0)));
  weyl.clocks.resize(weyl.shifts.size());
  for (std::size_t k = 0; k < weyl.shifts.size(); ++k) {
    weyl.shifts[k] = static_cast<int>(uniform_int(rng, 0, p - 1));
    weyl.clocks[k] = static_cast<int>(uniform_int(rng, 0, p - 1));
  }
  weyl.eigenvalue = static_cast<int>(uniform_int(rng, 0, p - 1));
  return weyl;
}

}  // namespace corvex

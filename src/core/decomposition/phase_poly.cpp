// Random phase-polynomial states, the fresh states of the annealing searches.
#include "core/decomposition/phase_poly.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

namespace corvex {

namespace {

// Evaluates phase polynomials over F_p, either at one point as a fraction of a turn or over an
// affine subspace as state amplitudes, and draws random coefficients for them. Both evaluators
// check p, n and the vector lengths before reading coefficients, and both find quadratic terms
// through pair_index. evaluate_poly_at_point sums in doubles, while evaluate_coeffs_on_subspace
// keeps an integer exponent and places each amplitude with lex_index. Nothing is kept between
// calls except what the caller's rng holds.
void require_prime_and_variables(int n, int p) {
  if (p < 2) throw std::invalid_argument("p must be at least 2.");
  if (n < 0) throw std::invalid_argument("the number of variables must be non-negative.");
}

// Longer vectors pass; the callers read only the leading entries.
void require_length(std::size_t actual, std::size_t needed, const std::string& what) {
  if (actual < needed) {
    throw std::invalid_argument(what + " has " + std::to_string(actual) + " entries, " +
                                std::to_string(needed) + " needed.");
  }
}

// Only the vectors the prime reads are required.
void require_coeffs(const PolyCoeffs& coeffs, std::size_t variables, int p) {
  require_length(coeffs.linear.size(), variables, "linear");
  require_length(coeffs.quadratic.size(), pair_count(variables), "quadratic");
  if (p > 2) {
    require_length(coeffs.diagonal.size(), variables, "diagonal");
  } else {
    require_length(coeffs.quarter.size(), variables, "quarter");
  }
}

// v mod m in 0..m-1 for m > 0.
std::int64_t reduce(std::int64_t v, std::int64_t m) {
  // C++ % takes the sign of the dividend: -1 % 5 is -1, which becomes 4.
  const std::int64_t r = v % m;
  return r < 0 ? r + m : r;
}

std::vector<std::int64_t> reduced(std::span<const std::int64_t> values, std::size_t count, std::int64_t m) {
  std::vector<std::int64_t> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = reduce(values[i], m);
  return out;
}

}  // namespace

// The rows before i hold (k-1) + (k-2) + ... + (k-i) = i*k - i(i+1)/2 pairs. For k = 4 the pair
// (1, 3) gives 4 - 1 + 1 = 4, after (0,1), (0,2), (0,3) and (1,2).
std::size_t pair_index(std::size_t i, std::size_t j, std::size_t k) {
  return i * k - i * (i + 1) / 2 + (j - i - 1);
}

// For k = 0 the unsigned k - 1 wraps, but the factor 0 still makes the product 0.
std::size_t pair_count(std::size_t k) { return k * (k - 1) / 2; }

std::int64_t lex_index(std::span<const std::int64_t> digits, int count, int base) {
  if (count > 0 && static_cast<std::size_t>(count) > digits.size()) {
    throw std::invalid_argument("lex_index: " + std::to_string(count) + " digits asked of a string of " +
                                std::to_string(digits.size()) + ".");
  }
  // Unsigned, so an index too large for 64 bits wraps instead of overflowing.
  std::uint64_t index = 0;
  // Digits 2, 0, 1 in base 3 give 2, then 6, then 19. Two strings of equal length get different
  // indices only if their digits lie in 0..base-1 and nothing wraps.
  for (int i = 0; i < count; ++i) {
    index = index * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digits[i]);
  }
  return static_cast<std::int64_t>(index);
}

std::int64_t mod_inverse(std::int64_t a, int p) {
  if (p < 2) throw std::invalid_argument("p must be at least 2.");
  // Operands stay below p < 2^31, so every product fits in 64 bits.
  std::int64_t base = reduce(a, p);
  std::int64_t result = 1;
  // Square and multiply over the bits of p - 2. For a = 3, p = 7 the exponent 5 uses 3 and 3^4 = 4
  // mod 7, giving 12 mod 7 = 5, and 3 * 5 = 15 = 1 mod 7.
  for (std::int64_t exponent = p - 2; exponent > 0; exponent >>= 1) {
    if (exponent & 1) result = result * base % p;
    base = base * base % p;
  }
  return result;
}

double evaluate_poly_at_point(const PolyCoeffs& coeffs, std::span<const std::int64_t> point, int n, int p) {
  require_prime_and_variables(n, p);
  const auto variables = static_cast<std::size_t>(n);
  require_length(point.size(), variables, "point");
  require_coeffs(coeffs, variables, p);
  // Coordinates are used as given, not reduced mod p. For p = 2 the representative matters: x = 2
  // with quarter coefficient 1 adds half a turn, x = 0 adds none.
  const auto x = [&](std::size_t i) { return static_cast<double>(point[i]); };
  const auto prime = static_cast<double>(p);

  double value = coeffs.constant;
  if (n > 0) {
    double linear_sum = 0.0;
    for (std::size_t i = 0; i < variables; ++i) linear_sum += x(i) * static_cast<double>(coeffs.linear[i]);
    value += linear_sum / prime;
    if (p > 2) {
      double diagonal_sum = 0.0;
      for (std::size_t i = 0; i < variables; ++i) {
        diagonal_sum += (x(i) * x(i)) * static_cast<double>(coeffs.diagonal[i]);
      }
      value += diagonal_sum / prime;
    }
    for (std::size_t i = 0; i + 1 < variables; ++i) {
      for (std::size_t j = i + 1; j < variables; ++j) {
        value += ((x(j) * x(i)) * static_cast<double>(coeffs.quadratic[pair_index(i, j, variables)])) / prime;
      }
    }
    if (p == 2) {
      double quarter_sum = 0.0;
      for (std::size_t i = 0; i < variables; ++i) {
        quarter_sum += x(i) * static_cast<double>(coeffs.quarter[i]);
      }
      value += 0.25 * quarter_sum;
    }
  }
  // fmod keeps the sign of its argument, so -0.25 stays -0.25 and becomes 0.75 turns.
  const double turns = std::fmod(value, 1.0);
  return turns < 0.0 ? turns + 1.0 : turns;
}

StateVector evaluate_coeffs_on_subspace(const PolyCoeffs& coeffs, int n, int p,
                                        std::span<const std::int64_t> offset,
                                        const std::vector<std::vector<std::int64_t>>& generators) {
  require_prime_and_variables(n, p);
  const auto length = checked_power(static_cast<std::uint64_t>(p), n);
  if (!length) throw std::invalid_argument("p ** n is too large.");
  const std::size_t k = generators.size();
  // The bound on k comes before the narrowing to int; as p >= 2, no p^k with k > 64 fits in 64
  // bits anyway.
  const auto points =
      k <= 64 ? checked_power(static_cast<std::uint64_t>(p), static_cast<int>(k)) : std::nullopt;
  if (!points) throw std::invalid_argument("p ** (number of generators) is too large.");
  const auto dimension = static_cast<std::size_t>(n);
  require_length(offset.size(), dimension, "offset");
  for (std::size_t r = 0; r < k; ++r) {
    require_length(generators[r].size(), dimension, "generator " + std::to_string(r));
  }
  require_coeffs(coeffs, k, p);

  // Phases are powers of i for p = 2 (quarter turns) and of w otherwise; the
  // exponent E is kept reduced mod m, so every product below stays under p^2.
  const std::int64_t m = p == 2 ? 4 : p;
  // For p = 2 linear and quadratic terms are half turns, so they count as two quarter turns. With
  // x = (1,1), linear (1,0), quadratic (1) and quarter (1,1), E = 2 + 1 + 2 + 1 = 6 = 2 mod 4, the
  // amplitude -1 before the global phase.
  const std::int64_t mu = p == 2 ? 2 : 1;
  constexpr double two_pi = 6.283185307179586;
  const Complex global_phase = std::exp(Complex(0.0, two_pi * coeffs.constant));
  std::vector<Complex> phase(static_cast<std::size_t>(m));
  for (std::int64_t j = 0; j < m; ++j) {
    const double angle = (static_cast<double>(j) * two_pi) * (1.0 / static_cast<double>(m));
    phase[j] = global_phase * std::exp(Complex(0.0, angle));
  }
  const auto linear = reduced(coeffs.linear, k, p);
  const auto quadratic = reduced(coeffs.quadratic, pair_count(k), p);
  // The vector the prime does not use may be empty, so zeros stand in for it and the point loop
  // needs no branch on p.
  const auto diagonal = p > 2 ? reduced(coeffs.diagonal, k, p) : std::vector<std::int64_t>(k, 0);
  const auto quarter = p == 2 ? reduced(coeffs.quarter, k, 4) : std::vector<std::int64_t>(k, 0);
  // With offset and directions in 0..p-1, every coordinate stays in that range and lex_index stays
  // below p^n.
  const auto base_point = reduced(offset, dimension, p);
  std::vector<std::vector<std::int64_t>> directions(k);
  for (std::size_t r = 0; r < k; ++r) directions[r] = reduced(generators[r], dimension, p);

  StateVector result(*length);
  std::vector<std::int64_t> x(k, 0);
  std::vector<std::int64_t> y(dimension);
  // With no generators p^0 = 1, so the loop runs once and writes the offset point alone.
  for (std::uint64_t visited = 0; visited < *points; ++visited) {
    std::int64_t exponent = 0;
    const auto add = [&](std::int64_t term) { exponent = (exponent + term % m) % m; };
    for (std::size_t i = 0; i < k; ++i) {
      add(mu * linear[i] * x[i]);
      add(diagonal[i] * (x[i] * x[i] % p));
      add(quarter[i] * x[i]);
      for (std::size_t j = i + 1; j < k; ++j) add(mu * quadratic[pair_index(i, j, k)] * (x[i] * x[j] % p));
    }
    for (std::size_t c = 0; c < dimension; ++c) {
      std::int64_t coordinate = base_point[c];
      for (std::size_t r = 0; r < k; ++r) coordinate = (coordinate + x[r] * directions[r][c]) % p;
      y[c] = coordinate;
    }
    result[static_cast<std::size_t>(lex_index(y, n, p))] = phase[static_cast<std::size_t>(exponent)];
    // Odometer step, last coordinate fastest.
    for (std::size_t r = k; r-- > 0;) {
      // For p = 3, x = (0, 2) wraps its last digit and carries to (1, 0). After the last point all
      // digits wrap to zero, so the count of visited points must end the loop.
      if (++x[r] < p) break;
      x[r] = 0;
    }
  }
  return result;
}

PolyCoeffs generate_random_coeffs(int n, int p, Rng& rng) {
  require_prime_and_variables(n, p);
  const auto variables = static_cast<std::size_t>(n);
  const auto draw = [&](std::vector<std::int64_t>& values, std::size_t count, std::int64_t hi) {
    values.resize(count);
    for (auto& value : values) value = uniform_int(rng, 0, hi);
  };
  PolyCoeffs coeffs;
  draw(coeffs.linear, variables, p - 1);
  draw(coeffs.quadratic, pair_count(variables), p - 1);
  if (p > 2) {
    draw(coeffs.diagonal, variables, p - 1);
    coeffs.quarter.assign(variables, 0);
  } else {
    coeffs.diagonal.assign(variables, 0);
    // 0..1 is enough here: 2 * linear + quarter, with both bits uniform, hits each residue mod 4
    // exactly once. Drawing 0..3 would reach the same phases twice.
    draw(coeffs.quarter, variables, 1);
  }
  return coeffs;
}

}  // namespace corvex

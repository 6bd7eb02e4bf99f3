// Phase polynomials over F_p placed on affine subspaces of F_p^n: the amplitude at
// offset + sum_r x_r g_r is exp(2 pi i f(x)) for every x in F_p^k, zero elsewhere.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/base.hpp"
#include "core/runtime/interrupt.hpp"

namespace corvex {

/// Coefficients of a phase polynomial in k variables, in turns (a full turn is 1):
/// for p > 2, f(x) = constant + (sum a_i x_i + sum_{i<j} b_ij x_i x_j + sum c_i x_i^2) / p;
/// for p = 2, f(x) = constant + (sum a_i x_i + sum_{i<j} b_ij x_i x_j) / 2 + (sum e_i x_i) / 4.
struct PolyCoeffs {
  double constant = 0.0;
  /// a_i, k entries.
  std::vector<std::int64_t> linear;
  /// b_ij for i < j, k(k-1)/2 entries in pair order (0,1), (0,2), ..., (k-2,k-1).
  std::vector<std::int64_t> quadratic;
  /// c_i, k entries; read only when p > 2.
  std::vector<std::int64_t> diagonal;
  /// e_i, k entries; read only when p = 2.
  std::vector<std::int64_t> quarter;
};

/// Number k(k-1)/2 of pairs i < j of k variables (0 when k = 0).
std::size_t pair_count(std::size_t k);

/// Position of the pair (i, j), i < j, of k variables in PolyCoeffs::quadratic.
std::size_t pair_index(std::size_t i, std::size_t j, std::size_t k);

/// Index of the digit string digits[0..count) in base `base`, digits[0] most
/// significant (Horner's rule); 0 when count <= 0. Arithmetic wraps modulo 2^64
/// for strings whose index does not fit. Throws std::invalid_argument when
/// count > digits.size().
std::int64_t lex_index(std::span<const std::int64_t> digits, int count, int base);

/// Inverse of a modulo the prime p by Fermat's little theorem (a^(p-2) mod p, in
/// 0..p-1); 1 for p = 2 whatever a is, 0 when a = 0 mod p. Throws
/// std::invalid_argument when p < 2.
std::int64_t mod_inverse(std::int64_t a, int p);

/// f(point) for the first n coordinates of `point`, as a fraction of a turn: fmod(f, 1),
/// plus 1 when negative (NaN stays NaN). Throws std::invalid_argument when p < 2, n < 0, or
/// `point` or a coefficient vector the prime uses is too short for n variables.
double evaluate_poly_at_point(const PolyCoeffs& coeffs, std::span<const std::int64_t> point, int n, int p);

/// The (not normalised) state of n qudits with amplitude exp(2 pi i f(x)) at
/// offset + sum_r x_r generators[r] (mod p) for every x in F_p^k, k =
/// generators.size(), and zero elsewhere. When generators are dependent, several x
/// reach one point and the last in odometer order (last coordinate fastest) wins.
/// Throws std::invalid_argument when p < 2, n < 0, p^n or p^k does not fit, or
/// `offset`, a generator or a coefficient vector the prime uses is too short.
StateVector evaluate_coeffs_on_subspace(const PolyCoeffs& coeffs, int n, int p,
                                        std::span<const std::int64_t> offset,
                                        const std::vector<std::vector<std::int64_t>>& generators);

/// Random coefficients for n variables, drawn by uniform_int in this order: linear
/// (0..p-1), quadratic (0..p-1, pair order), diagonal (0..p-1, only for p > 2),
/// quarter (0..1, only for p = 2); the unused vector is zeros, constant is 0.
/// Throws std::invalid_argument when p < 2 or n < 0.
PolyCoeffs generate_random_coeffs(int n, int p, Rng& rng);

}  // namespace corvex

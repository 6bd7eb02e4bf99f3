// The Fourier transform over Z_p^n that the magic measures run once per X-part and
// the robustness pricing once per support row and quadratic part: Walsh-Hadamard
// for p = 2, a p-point DFT along each qudit for odd p.
#pragma once

#include <vector>

#include "core/base/state_vector.hpp"

namespace corvex {

/// Replaces data[x] by sum_y data[y] w^(x . y), w = exp(2 pi i / p), over the p^n
/// points of Z_p^n (x . y digit by digit, mod p). Unnormalised. For p = 3 a
/// dedicated butterfly, for other odd p the p-point sums with `omega`.
///
/// Args:
///   data: p^n values, transformed in place.
///   n, p: qudits and their (prime) dimension.
///   omega: the p-th roots of unity w^j, j = 0..p-1 (omega_powers(p)); unused for p = 2.
///   line: scratch for one p-point column (resized to p when needed), so that a
///     caller transforming many rows allocates it once.
/// Returns: nothing.
void qudit_fourier_in_place(Complex* data, int n, int p, const std::vector<Complex>& omega,
                            std::vector<Complex>& line);

}  // namespace corvex

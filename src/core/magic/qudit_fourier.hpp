// The Fourier transform over Z_p^n that every magic measure runs once per X-part:
// Walsh-Hadamard for p = 2, a p-point DFT along each qudit for odd p.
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
///   omega: omega_powers(p).
/// Returns: nothing.
void qudit_fourier_in_place(Complex* data, int n, int p, const std::vector<Complex>& omega);

/// The Walsh-Hadamard transform data[x] -> sum_y (-1)^(x . y) data[y] of 2^bits
/// real values, in place. Args: the values and their number of bits. Returns: nothing.
void walsh_hadamard_in_place(double* data, int bits);

/// The same for complex values.
void walsh_hadamard_in_place(Complex* data, int bits);

}  // namespace corvex

// The Walsh-Hadamard transform, header-only and forced inline: the fold search's
// qubit kernels inline it into each of their compiled copies, and the magic
// measures, the closest-states search and the robustness pricing call the same code.
#pragma once

#include <cstddef>

#include "core/base/state_vector.hpp"
#include "core/transforms/kernel_inline.hpp"

namespace corvex {

/// Replaces each of `lanes` interleaved sequences in data[0..length) (sequence j
/// holds data[j], data[j + lanes], ...) by its Walsh-Hadamard transform
/// x -> sum_y (-1)^(x . y) v[y], unnormalised, in place.
///
/// Args:
///   data: `length` doubles.
///   length: lanes times a power of two.
///   lanes: 1 for real values, 2 for complex ones (real and imaginary parts).
/// Returns: nothing.
CORVEX_KERNEL_INLINE void walsh_hadamard_interleaved(double* data, std::size_t length, std::size_t lanes) {
  for (std::size_t span = lanes; span < length; span *= 2) {
    for (std::size_t block = 0; block < length; block += 2 * span) {
      double* low = data + block;
      double* high = low + span;
#pragma omp simd
      for (std::size_t x = 0; x < span; ++x) {
        const double u = low[x];
        const double v = high[x];
        low[x] = u + v;
        high[x] = u - v;
      }
    }
  }
}

/// The Walsh-Hadamard transform data[x] -> sum_y (-1)^(x . y) data[y] of 2^bits
/// real values, in place. Args: the values and their number of bits. Returns: nothing.
CORVEX_KERNEL_INLINE void walsh_hadamard_in_place(double* data, int bits) {
  walsh_hadamard_interleaved(data, std::size_t{1} << bits, 1);
}

/// The same for complex values.
CORVEX_KERNEL_INLINE void walsh_hadamard_in_place(Complex* data, int bits) {
  // std::complex<double> is two doubles, real part first.
  walsh_hadamard_interleaved(reinterpret_cast<double*>(data), std::size_t{2} << bits, 2);
}

}  // namespace corvex

// The Walsh-Hadamard transform: the radix-2 kernel, header-only and forced inline so
// that the fold search's qubit kernels inline it into each of their compiled copies,
// and the cache-blocked transform of whole arrays (walsh_hadamard.cpp) that the
// magic measures, the closest-states search and the robustness pricing call. Both
// perform the same additions in the same order on each value: their results agree
// to the bit.
#pragma once

#include <cstddef>

#include "core/base/state_vector.hpp"
#include "core/transforms/kernel_inline.hpp"

namespace corvex {

/// One radix-2 stage: (data[x], data[x + span]) -> (sum, difference) for every x
/// whose bit of `span` is clear. Args: `length` doubles, a multiple of 2 span; the
/// span. Returns: nothing.
CORVEX_KERNEL_INLINE void walsh_hadamard_stage(double* data, std::size_t length, std::size_t span) {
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
  for (std::size_t span = lanes; span < length; span *= 2) walsh_hadamard_stage(data, length, span);
}

/// The Walsh-Hadamard transform data[x] -> sum_y (-1)^(x . y) data[y] of 2^bits
/// real values, in place: cache-blocked, two stages per pass, compiled for AVX2 and
/// for any x86-64. Args: the values and their number of bits. Returns: nothing.
void walsh_hadamard_in_place(double* data, int bits);

/// The same for complex values.
void walsh_hadamard_in_place(Complex* data, int bits);

}  // namespace corvex

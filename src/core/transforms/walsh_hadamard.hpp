// The Walsh-Hadamard transform: the radix-2 kernel, header-only and forced inline so
// that the fold search's qubit kernels inline it into each of their compiled copies,
// the cache-blocked transform of whole arrays (walsh_hadamard.cpp) that the magic
// measures, the closest-states search and the robustness pricing call, and a streamed
// form of the latter for callers that only read the result once. All perform the
// same additions in the same order on each value: their results agree to the bit.
#pragma once

#include <cstddef>
#include <vector>

#include "core/base/state_vector.hpp"
#include "core/transforms/kernel_inline.hpp"
#include "core/transforms/page_buffer.hpp"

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

/// The values of a streamed transform, written by the caller one block at a time.
class WalshHadamardSource {
 public:
  /// Writes values first .. first + count - 1 (count * lanes doubles) to `out`.
  virtual void form(std::size_t first, std::size_t count, double* out) = 0;

 protected:
  ~WalshHadamardSource() = default;
};

/// The transformed values of a streamed transform, read by the caller in pieces.
class WalshHadamardSink {
 public:
  /// Takes `count` doubles of the result, in an order of the transform's own.
  virtual void take(const double* values, std::size_t count) = 0;

 protected:
  ~WalshHadamardSink() = default;
};

/// The transform of 2^bits values (each `lanes` interleaved doubles, as for
/// walsh_hadamard_interleaved) for a caller that needs every transformed value once
/// but in no particular order, as a sum over them does. The values are formed and
/// transformed over their low bits one block at a time while the block is in the
/// second-level cache; the stages of the high bits then run on narrow columns of
/// every block, handed to the sink from the first-level cache and never written
/// back. So the array crosses memory twice (written once, read once) whatever its
/// length, where the whole-array transform sweeps it once per two high stages and the
/// caller once more. Each value is the one walsh_hadamard_in_place gives, to the bit.
/// Holds its buffers, reused from one call to the next; one per thread.
class StreamedWalshHadamard {
 public:
  /// Args: the number of bits, lanes (1 or 2), the values' source, the result's sink.
  /// Returns: nothing. Throws std::invalid_argument on other lanes.
  void run(int bits, std::size_t lanes, WalshHadamardSource& source, WalshHadamardSink& sink);

 private:
  PageBuffer buffer_;
  std::vector<double> columns_;
};

}  // namespace corvex

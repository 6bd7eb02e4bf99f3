// The cache-blocked Walsh-Hadamard transform of whole arrays.
#include "core/transforms/walsh_hadamard.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace corvex {

namespace {

// Values (doubles) of the blocks that the stages of small spans finish before the
// larger spans start: one that stays in the first-level cache, one in the second.
constexpr std::size_t kInnerBlock = std::size_t{1} << 12;
constexpr std::size_t kOuterBlock = std::size_t{1} << 16;
// Doubles of the streamed transform's columns: every row of a column together stays
// in the first-level cache while the high stages run on it.
constexpr std::size_t kColumnValues = std::size_t{1} << 12;

// The stages of spans `span` and 2 span in one pass over each group of 4 span
// values: the additions of two radix-2 stages, in their order, with half the loads
// and stores.
CORVEX_KERNEL_INLINE void two_stages(double* data, std::size_t length, std::size_t span) {
  for (std::size_t group = 0; group < length; group += 4 * span) {
    double* a = data + group;
    double* b = a + span;
    double* c = b + span;
    double* d = c + span;
#pragma omp simd
    for (std::size_t x = 0; x < span; ++x) {
      const double sum_ab = a[x] + b[x], difference_ab = a[x] - b[x];
      const double sum_cd = c[x] + d[x], difference_cd = c[x] - d[x];
      a[x] = sum_ab + sum_cd;
      c[x] = sum_ab - sum_cd;
      b[x] = difference_ab + difference_cd;
      d[x] = difference_ab - difference_cd;
    }
  }
}

// The stages of spans `span`, 2 span and 4 span in one pass over each group of 8
// span values, the eight values held in registers: three radix-2 stages, in their
// order, with a third of the loads and stores.
CORVEX_KERNEL_INLINE void three_stages(double* data, std::size_t length, std::size_t span) {
  for (std::size_t group = 0; group < length; group += 8 * span) {
    double* v0 = data + group;
    double* v1 = v0 + span;
    double* v2 = v1 + span;
    double* v3 = v2 + span;
    double* v4 = v3 + span;
    double* v5 = v4 + span;
    double* v6 = v5 + span;
    double* v7 = v6 + span;
#pragma omp simd
    for (std::size_t x = 0; x < span; ++x) {
      // span
      const double s01 = v0[x] + v1[x], d01 = v0[x] - v1[x];
      const double s23 = v2[x] + v3[x], d23 = v2[x] - v3[x];
      const double s45 = v4[x] + v5[x], d45 = v4[x] - v5[x];
      const double s67 = v6[x] + v7[x], d67 = v6[x] - v7[x];
      // 2 span
      const double t0 = s01 + s23, t2 = s01 - s23, t1 = d01 + d23, t3 = d01 - d23;
      const double t4 = s45 + s67, t6 = s45 - s67, t5 = d45 + d67, t7 = d45 - d67;
      // 4 span
      v0[x] = t0 + t4;
      v4[x] = t0 - t4;
      v1[x] = t1 + t5;
      v5[x] = t1 - t5;
      v2[x] = t2 + t6;
      v6[x] = t2 - t6;
      v3[x] = t3 + t7;
      v7[x] = t3 - t7;
    }
  }
}

// The first two stages with their span known when compiled, so that the groups of
// 4 or 8 values unroll into whole vectors.
template <std::size_t Span>
CORVEX_KERNEL_INLINE void first_two_stages(double* data, std::size_t length) {
  two_stages(data, length, Span);
}

// Every stage of span in [first, end) over data[0..length), two at a time.
CORVEX_KERNEL_INLINE void stages(double* data, std::size_t length, std::size_t first, std::size_t end) {
  std::size_t span = first;
  for (; 8 * span <= end; span *= 8) three_stages(data, length, span);
  if (4 * span <= end) {
    two_stages(data, length, span);
  } else if (span < end) {
    walsh_hadamard_stage(data, length, span);
  }
}

// The stages of spans below `block` within each block, then the larger ones.
CORVEX_KERNEL_INLINE void blocked_stages(double* data, std::size_t length, std::size_t first, std::size_t block) {
  block = std::min(block, length);
  for (std::size_t start = 0; start < length; start += block) stages(data + start, block, first, block);
}

CORVEX_KERNEL_CLONES void transform(double* data, std::size_t length, std::size_t lanes) {
  if (length < 4 * lanes) {
    walsh_hadamard_interleaved(data, length, lanes);
    return;
  }
  const std::size_t inner = std::min(kInnerBlock, length);
  for (std::size_t start = 0; start < length; start += inner) {
    double* block = data + start;
    if (lanes == 1) {
      first_two_stages<1>(block, inner);
    } else {
      first_two_stages<2>(block, inner);
    }
    stages(block, inner, 4 * lanes, inner);
  }
  if (inner < length) blocked_stages(data, length, inner, kOuterBlock);
  if (kOuterBlock < length) stages(data, length, kOuterBlock, length);
}

// The stages of spans `block` and above of data[0..length), on columns of `width`
// doubles of every block copied together into `tile`: stage span block 2^h of the
// array is span width 2^h of the tile. Each column goes to the sink when finished.
CORVEX_KERNEL_CLONES void column_stages(const double* data, std::size_t length, std::size_t block, std::size_t width,
                                        double* tile, WalshHadamardSink& sink) {
  const std::size_t rows = length / block;
  for (std::size_t column = 0; column < block; column += width) {
    for (std::size_t r = 0; r < rows; ++r) std::copy_n(data + r * block + column, width, tile + r * width);
    stages(tile, rows * width, width, rows * width);
    sink.take(tile, rows * width);
  }
}

}  // namespace

void StreamedWalshHadamard::run(int bits, std::size_t lanes, WalshHadamardSource& source, WalshHadamardSink& sink) {
  if (lanes != 1 && lanes != 2) {
    throw std::invalid_argument("the streamed Walsh-Hadamard transform takes 1 or 2 lanes, got " +
                                std::to_string(lanes) + ".");
  }
  const std::size_t length = lanes << bits;
  const std::size_t block = std::min(kOuterBlock, length);
  double* data = buffer_.reserve(length);
  for (std::size_t start = 0; start < length; start += block) {
    source.form(start / lanes, block / lanes, data + start);
    transform(data + start, block, lanes);
  }
  if (block == length) {
    // In pieces that the sink can work on within the first-level cache.
    for (std::size_t start = 0; start < length; start += kColumnValues) {
      sink.take(data + start, std::min(kColumnValues, length - start));
    }
    return;
  }
  const std::size_t width = std::max(std::size_t{8}, kColumnValues / (length / block));
  columns_.resize(width * (length / block));
  column_stages(data, length, block, width, columns_.data(), sink);
}

void walsh_hadamard_in_place(double* data, int bits) { transform(data, std::size_t{1} << bits, 1); }

void walsh_hadamard_in_place(Complex* data, int bits) {
  // std::complex<double> is two doubles, real part first.
  transform(reinterpret_cast<double*>(data), std::size_t{2} << bits, 2);
}

}  // namespace corvex

// The Fourier transform over Z_p^n: one axis at a time for odd p, two at a time and
// cache-blocked for p = 3.
#include "core/transforms/qudit_fourier.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/transforms/kernel_inline.hpp"
#include "core/transforms/walsh_hadamard.hpp"

namespace corvex {

namespace {

// Values of the blocks whose axes of small stride are finished before the larger
// strides start: 3^7 points, 35 kB, within the first-level cache.
constexpr std::size_t kQutritBlock = 2187;

// The three-point DFT with w = exp(2 pi i/3) of the values at a, b, c:
// y_1,2 = a - (b + c)/2 +- i sqrt(3)/2 (b - c).
CORVEX_KERNEL_INLINE void qutrit_butterfly(double* a, double* b, double* c) {
  constexpr double half_root_three = 0.86602540378443864676;
  const double sum_re = b[0] + c[0], sum_im = b[1] + c[1];
  const double diff_re = b[0] - c[0], diff_im = b[1] - c[1];
  const double mid_re = a[0] - 0.5 * sum_re, mid_im = a[1] - 0.5 * sum_im;
  // i sqrt(3)/2 (b - c)
  const double turn_re = -half_root_three * diff_im, turn_im = half_root_three * diff_re;
  a[0] += sum_re;
  a[1] += sum_im;
  b[0] = mid_re + turn_re;
  b[1] = mid_im + turn_im;
  c[0] = mid_re - turn_re;
  c[1] = mid_im - turn_im;
}

// The axis of `stride` over `size` points (interleaved real and imaginary parts).
CORVEX_KERNEL_INLINE void qutrit_axis(double* values, std::size_t size, std::size_t stride) {
  for (std::size_t block = 0; block < size; block += 3 * stride) {
#pragma omp simd
    for (std::size_t i = block; i < block + stride; ++i) {
      qutrit_butterfly(values + 2 * i, values + 2 * (i + stride), values + 2 * (i + 2 * stride));
    }
  }
}

// The axes of `stride` and 3 stride in one pass over each group of 9 stride points:
// the butterflies of the two axes, in their order, while the nine values are at hand.
CORVEX_KERNEL_INLINE void two_qutrit_axes(double* values, std::size_t size, std::size_t stride) {
  for (std::size_t block = 0; block < size; block += 9 * stride) {
#pragma omp simd
    for (std::size_t i = block; i < block + stride; ++i) {
      double* v = values + 2 * i;
      const std::size_t s = 2 * stride;
      for (std::size_t j = 0; j < 3; ++j) qutrit_butterfly(v + 3 * j * s, v + (3 * j + 1) * s, v + (3 * j + 2) * s);
      for (std::size_t j = 0; j < 3; ++j) qutrit_butterfly(v + j * s, v + (j + 3) * s, v + (j + 6) * s);
    }
  }
}

// Every axis of stride in [first, end) over `size` points, two at a time.
CORVEX_KERNEL_INLINE void qutrit_axes(double* values, std::size_t size, std::size_t first, std::size_t end) {
  std::size_t stride = first;
  for (; 9 * stride <= end; stride *= 9) two_qutrit_axes(values, size, stride);
  if (stride < end) qutrit_axis(values, size, stride);
}

// The qutrit transform: the axes within each cache block, then the larger ones.
// Each value meets the same butterflies in the same order as axis by axis.
CORVEX_KERNEL_CLONES void qutrit_fourier(Complex* data, std::size_t size) {
  auto* values = reinterpret_cast<double*>(data);
  const std::size_t block = std::min(kQutritBlock, size);
  for (std::size_t start = 0; start < size; start += block) qutrit_axes(values + 2 * start, block, 1, block);
  if (block < size) qutrit_axes(values, size, block, size);
}

void odd_axis(Complex* data, std::size_t size, std::size_t stride, int p, const std::vector<Complex>& omega,
              std::vector<Complex>& column) {
  const auto dimension = static_cast<std::size_t>(p);
  for (std::size_t block = 0; block < size; block += dimension * stride) {
    for (std::size_t i = block; i < block + stride; ++i) {
      for (std::size_t k = 0; k < dimension; ++k) column[k] = data[i + k * stride];
      for (std::size_t x = 0; x < dimension; ++x) {
        Complex sum = column[0];
        for (std::size_t y = 1; y < dimension; ++y) sum += column[y] * omega[(x * y) % dimension];
        data[i + x * stride] = sum;
      }
    }
  }
}

}  // namespace

void qudit_fourier_in_place(Complex* data, int n, int p, const std::vector<Complex>& omega,
                            std::vector<Complex>& line) {
  if (p == 2) {
    walsh_hadamard_in_place(data, n);
    return;
  }
  std::size_t size = 1;
  for (int q = 0; q < n; ++q) size *= static_cast<std::size_t>(p);
  if (p == 3) {
    qutrit_fourier(data, size);
    return;
  }
  line.resize(static_cast<std::size_t>(p));
  for (std::size_t stride = 1; stride < size; stride *= static_cast<std::size_t>(p)) {
    odd_axis(data, size, stride, p, omega, line);
  }
}

}  // namespace corvex

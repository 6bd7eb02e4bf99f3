// The Fourier transform over Z_p^n: one axis at a time for odd p.
#include "core/transforms/qudit_fourier.hpp"

#include <cmath>
#include <cstddef>

#include "core/transforms/walsh_hadamard.hpp"

namespace corvex {

namespace {

// The three-point DFT with w = exp(2 pi i/3): y_1,2 = a - (b + c)/2 +- i sqrt(3)/2 (b - c).
void qutrit_axis(Complex* data, std::size_t size, std::size_t stride) {
  constexpr double half_root_three = 0.86602540378443864676;
  auto* values = reinterpret_cast<double*>(data);
  for (std::size_t block = 0; block < size; block += 3 * stride) {
    for (std::size_t i = block; i < block + stride; ++i) {
      double* a = values + 2 * i;
      double* b = values + 2 * (i + stride);
      double* c = values + 2 * (i + 2 * stride);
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
  }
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
  if (p != 3) line.resize(static_cast<std::size_t>(p));
  for (std::size_t stride = 1; stride < size; stride *= static_cast<std::size_t>(p)) {
    if (p == 3) {
      qutrit_axis(data, size, stride);
    } else {
      odd_axis(data, size, stride, p, omega, line);
    }
  }
}

}  // namespace corvex

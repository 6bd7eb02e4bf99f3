// The squared expectation values of the Weyl operators of a pure state, per X-part.
#include "core/magic/weyl_spectrum.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

#include "core/magic/magic_input.hpp"
#include "core/magic/phase_space_indices.hpp"
#include "core/transforms/qudit_fourier.hpp"
#include "core/transforms/walsh_hadamard.hpp"

namespace corvex {

namespace {

// Inserts a zero bit into `value` just above the bits of `low_mask`.
inline std::uint32_t insert_zero_bit(std::uint32_t value, std::uint32_t low_mask) {
  return ((value & ~low_mask) << 1) | (value & low_mask);
}

}  // namespace

WeylSpectrum::WeylSpectrum(StateVector unit_state, int n, int p)
    : state_(std::move(unit_state)),
      n_(n),
      p_(p),
      real_(std::all_of(state_.begin(), state_.end(), [](const Complex& z) { return z.imag() == 0.0; })),
      omega_(omega_powers(p)) {}

void WeylSpectrum::row(std::uint32_t a, double* out, Workspace& workspace, bool ordered) const {
  if (p_ == 2) {
    qubit_row(a, out, workspace, ordered);
  } else {
    odd_row(a, out, workspace);
  }
}

void WeylSpectrum::qubit_row(std::uint32_t a, double* out, Workspace& workspace, bool ordered) const {
  const std::size_t size = state_.size();
  if (a == 0) {
    // The diagonal: a real transform of the probabilities.
    workspace.real_values.resize(size);
    for (std::size_t u = 0; u < size; ++u) workspace.real_values[u] = std::norm(state_[u]);
    walsh_hadamard_in_place(workspace.real_values.data(), n_);
    for (std::size_t z = 0; z < size; ++z) out[z] = workspace.real_values[z] * workspace.real_values[z];
    return;
  }
  // Pairs {u, u + a} with bit `pivot` of u clear stand for the whole space.
  const std::uint32_t pivot_bit = std::uint32_t{1} << (31 - std::countl_zero(a));
  const std::uint32_t low_mask = pivot_bit - 1;
  const std::size_t half = size / 2;
  const auto even_z = [&](std::uint32_t reduced) {
    const std::uint32_t z = insert_zero_bit(reduced, low_mask);
    return (std::popcount(z & a) & 1) ? z | pivot_bit : z;
  };
  if (real_) {
    workspace.real_values.resize(half);
    double* values = workspace.real_values.data();
    for (std::uint32_t y = 0; y < half; ++y) {
      const std::uint32_t u = insert_zero_bit(y, low_mask);
      values[y] = state_[u].real() * state_[u ^ a].real();
    }
    walsh_hadamard_in_place(values, n_ - 1);
    if (!ordered) {
      for (std::uint32_t y = 0; y < half; ++y) out[y] = 4.0 * values[y] * values[y];
      std::fill(out + half, out + size, 0.0);
      return;
    }
    for (std::uint32_t y = 0; y < half; ++y) {
      const std::uint32_t z = even_z(y);
      out[z] = 4.0 * values[y] * values[y];
      out[z ^ pivot_bit] = 0.0;
    }
    return;
  }
  // Interleaved real and imaginary parts, multiplied out by hand: the transform and
  // the products then run on plain doubles.
  workspace.values.resize(half);
  auto* values = reinterpret_cast<double*>(workspace.values.data());
  const auto* amplitudes = reinterpret_cast<const double*>(state_.data());
  for (std::uint32_t y = 0; y < half; ++y) {
    const std::uint32_t u = insert_zero_bit(y, low_mask);
    const double re_u = amplitudes[2 * u], im_u = amplitudes[2 * u + 1];
    const double re_v = amplitudes[2 * (u ^ a)], im_v = amplitudes[2 * (u ^ a) + 1];
    values[2 * y] = re_u * re_v + im_u * im_v;
    values[2 * y + 1] = re_u * im_v - im_u * re_v;
  }
  walsh_hadamard_in_place(workspace.values.data(), n_ - 1);
  if (!ordered) {
#pragma omp simd
    for (std::size_t i = 0; i < size; ++i) out[i] = 4.0 * values[i] * values[i];
    return;
  }
  for (std::uint32_t y = 0; y < half; ++y) {
    const std::uint32_t z = even_z(y);
    out[z] = 4.0 * values[2 * y] * values[2 * y];
    out[z ^ pivot_bit] = 4.0 * values[2 * y + 1] * values[2 * y + 1];
  }
}

void WeylSpectrum::odd_row(std::uint32_t a, double* out, Workspace& workspace) const {
  const std::size_t size = state_.size();
  const std::vector<std::uint32_t> shifted = affine_indices(n_, p_, negated_index(a, n_, p_), 1);
  workspace.values.resize(size);
  Complex* values = workspace.values.data();
  for (std::size_t u = 0; u < size; ++u) values[u] = std::conj(state_[u]) * state_[shifted[u]];
  qudit_fourier_in_place(values, n_, p_, omega_, workspace.line);
  for (std::size_t z = 0; z < size; ++z) out[z] = std::norm(values[z]);
}

std::vector<double> weyl_distribution_row(const StateVector& state, int n, int p, std::uint64_t a) {
  const WeylSpectrum spectrum(normalized_state_input(state, n, p), n, p);
  if (a >= spectrum.points()) {
    throw std::invalid_argument("the X-part index must be below p ** n = " + std::to_string(spectrum.points()) +
                                ", got " + std::to_string(a) + ".");
  }
  std::vector<double> row(spectrum.points());
  WeylSpectrum::Workspace workspace;
  spectrum.row(static_cast<std::uint32_t>(a), row.data(), workspace);
  const double scale = 1.0 / static_cast<double>(spectrum.points());
  for (double& value : row) value *= scale;
  return row;
}

}  // namespace corvex

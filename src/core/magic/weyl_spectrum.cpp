// The squared expectation values of the Weyl operators of a pure state, per X-part.
#include "core/magic/weyl_spectrum.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

#include "core/magic/magic_input.hpp"
#include "core/magic/phase_space_indices.hpp"
#include "core/transforms/kernel_inline.hpp"
#include "core/transforms/qudit_fourier.hpp"
#include "core/transforms/walsh_hadamard.hpp"

namespace corvex {

namespace {

// Inserts a zero bit into `value` just above the bits of `low_mask`.
inline std::uint32_t insert_zero_bit(std::uint32_t value, std::uint32_t low_mask) {
  // The bits above the mask move up one place and those inside it stay: value 101 with mask 001
  // becomes 1001 in binary.
  return ((value & ~low_mask) << 1) | (value & low_mask);
}

// u + a runs through its block in an order that the low bits of a scramble, and the
// processor's prefetcher stops at each jump: it is fetched this many points ahead
// (within the state: `last` is its highest index, all ones).
constexpr std::uint32_t kPrefetchAhead = 256;

// f(u) = conj(psi(u)) psi(u + a) for u in [u0, u0 + count) into out[u - u0]: real
// parts only (one lane) for a real state, else real and imaginary parts. Four points
// at a time, u0 and count multiples of 4: the partners of u0 + i are the aligned four
// from (u0 + a) with the two low bits cleared, at i ^ Low with Low = a mod 4, so that
// they come as whole vectors, swapped in registers.
template <std::uint32_t Low, bool Real>
CORVEX_KERNEL_INLINE void qubit_products(const double* __restrict psi, std::uint32_t last, std::uint32_t u0,
                                         std::size_t count, std::uint32_t a, double* __restrict out) {
  const std::uint32_t high = a & ~std::uint32_t{3};
  for (std::uint32_t u = u0; u < u0 + count; u += 4) {
    __builtin_prefetch(psi + 2 * (((u + kPrefetchAhead) ^ high) & last));
    const double* x = psi + 2 * u;
    const double* y = psi + 2 * (u ^ high);
    double* o = out + (Real ? 1 : 2) * (u - u0);
    for (std::uint32_t i = 0; i < 4; ++i) {
      const std::uint32_t j = i ^ Low;
      if (Real) {
        o[i] = x[2 * i] * y[2 * j];
      } else {
        o[2 * i] = x[2 * i] * y[2 * j] + x[2 * i + 1] * y[2 * j + 1];
        o[2 * i + 1] = x[2 * i] * y[2 * j + 1] - x[2 * i + 1] * y[2 * j];
      }
    }
  }
}

template <bool Real>
CORVEX_KERNEL_CLONES void qubit_products_of_run(const double* psi, std::uint32_t last, std::uint32_t u0,
                                                std::size_t count, std::uint32_t a, double* out) {
  switch (a & 3) {
    case 0: qubit_products<0, Real>(psi, last, u0, count, a, out); break;
    case 1: qubit_products<1, Real>(psi, last, u0, count, a, out); break;
    case 2: qubit_products<2, Real>(psi, last, u0, count, a, out); break;
    default: qubit_products<3, Real>(psi, last, u0, count, a, out); break;
  }
}

// The values f(y) = conj(psi(u)) psi(u + a) of a qubit row, u = y with a zero bit
// inserted at a's highest bit: real parts only for a real state (one lane), else
// real and imaginary parts interleaved (two lanes).
class QubitRowSource final : public WalshHadamardSource {
 public:
  QubitRowSource(const StateVector& state, std::uint32_t a, bool real)
      : amplitudes_(reinterpret_cast<const double*>(state.data())),
        last_(static_cast<std::uint32_t>(state.size() - 1)),
        a_(a),
        low_mask_((std::uint32_t{1} << (31 - std::countl_zero(a))) - 1),
        real_(real) {}

  void form(std::size_t first, std::size_t count, double* out) override {
    const auto start = static_cast<std::uint32_t>(first);
    // Within one run of y below a carry into a's highest bit, u steps by one.
    if ((start & low_mask_) + count <= std::size_t{low_mask_} + 1 && start % 4 == 0 && count % 4 == 0) {
      const std::uint32_t u0 = insert_zero_bit(start, low_mask_);
      if (real_) {
        qubit_products_of_run<true>(amplitudes_, last_, u0, count, a_, out);
      } else {
        qubit_products_of_run<false>(amplitudes_, last_, u0, count, a_, out);
      }
      return;
    }
    const double* psi = amplitudes_;
    for (std::uint32_t y = start; y < start + count; ++y) {
      const std::uint32_t u = insert_zero_bit(y, low_mask_), v = u ^ a_;
      double* o = out + (real_ ? 1 : 2) * (y - start);
      o[0] = psi[2 * u] * psi[2 * v] + psi[2 * u + 1] * psi[2 * v + 1];
      if (!real_) o[1] = psi[2 * u] * psi[2 * v + 1] - psi[2 * u + 1] * psi[2 * v];
    }
  }

 private:
  const double* amplitudes_;
  std::uint32_t last_;
  std::uint32_t a_;
  std::uint32_t low_mask_;
  bool real_;
};

// e = 4 v^2 of each transformed value v of a qubit row (the factor 2 of a transform
// over half of the points).
CORVEX_KERNEL_CLONES void four_squares(const double* values, std::size_t count, double* squares) {
#pragma omp simd
  for (std::size_t i = 0; i < count; ++i) squares[i] = 4.0 * values[i] * values[i];
}

// The squares of a qubit row's transformed values, handed on to the row's sink.
class SquaringSink final : public WalshHadamardSink {
 public:
  SquaringSink(std::vector<double>& squares, WeylRowSink& sink) : squares_(squares), sink_(sink) {}

  void take(const double* values, std::size_t count) override {
    squares_.resize(count);
    four_squares(values, count, squares_.data());
    sink_.take(squares_.data(), count);
  }

 private:
  std::vector<double>& squares_;
  WeylRowSink& sink_;
};

}  // namespace

// The members are initialised in declaration order, so real_ scans state_ after the move has
// filled it. The test is exact: a single nonzero imaginary part, however small, sends every qubit
// row with a != 0 down the complex path.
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
    // The order flag is not passed on, because the odd-p transform already leaves its values at
    // index z.
    odd_row(a, out, workspace);
  }
}

void WeylSpectrum::row_pieces(std::uint32_t a, Workspace& workspace, WeylRowSink& sink) const {
  if (p_ != 2 || a == 0) {
    // One row: the odd-p transform, or the qubits' diagonal, whole.
    workspace.squares.resize(state_.size());
    row(a, workspace.squares.data(), workspace, false);
    sink.take(workspace.squares.data(), workspace.squares.size());
    return;
  }
  QubitRowSource source(state_, a, real_);
  SquaringSink squaring(workspace.squares, sink);
  workspace.streamed.run(n_ - 1, real_ ? 1 : 2, source, squaring);
}

void WeylSpectrum::qubit_row(std::uint32_t a, double* out, Workspace& workspace, bool ordered) const {
  const std::size_t size = state_.size();
  if (a == 0) {
    // The diagonal: a real transform of the probabilities.
    workspace.real_values.resize(size);
    // With a = 0 each u is its own partner, so there are no pairs to halve and the transform runs
    // at full length.
    for (std::size_t u = 0; u < size; ++u) workspace.real_values[u] = std::norm(state_[u]);
    walsh_hadamard_in_place(workspace.real_values.data(), n_);
    for (std::size_t z = 0; z < size; ++z) out[z] = workspace.real_values[z] * workspace.real_values[z];
    return;
  }
  // Pairs {u, u + a} with bit `pivot` of u clear stand for the whole space.
  const std::uint32_t pivot_bit = std::uint32_t{1} << (31 - std::countl_zero(a));
  // For a = 110 in binary the pivot bit is 100 and this mask 011. Since a contains the pivot bit,
  // u ^ a always has it set, so each pair is met once, through its member with the bit clear.
  const std::uint32_t low_mask = pivot_bit - 1;
  const std::size_t half = size / 2;
  // Maps a half-length transform index to the full z with z . a even, using the pivot bit to
  // repair the parity. With a = 110, reduced 10 expands to 010, whose overlap with a is odd, so z
  // becomes 110; flipping the pivot bit again gives the odd partner 010.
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
      // Both members of a pair add the same real part, so the full sum is twice the half-length
      // one and its square four times: for n = 1, a = 1 and both amplitudes 1/sqrt(2), values[0]
      // is 0.5 and out[0] is 1.
      for (std::uint32_t y = 0; y < half; ++y) out[y] = 4.0 * values[y] * values[y];
      // The odd Z-parts of a real state vanish, but they still need writing because the caller
      // reads all `size` entries.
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
    // These two lines are the real and imaginary parts of conj(psi(u)) psi(u ^ a).
    values[2 * y] = re_u * re_v + im_u * im_v;
    values[2 * y + 1] = re_u * im_v - im_u * re_v;
  }
  // The transform only adds and subtracts, so real and imaginary parts never mix and one pass
  // serves the even and the odd Z-parts.
  walsh_hadamard_in_place(workspace.values.data(), n_ - 1);
  if (!ordered) {
#pragma omp simd
    // The `half` complex values are `size` doubles, so this fills the row with even and odd
    // Z-parts interleaved.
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
  // Compared at 64 bits before the cast below, which would otherwise wrap an index of 2^32 to row
  // 0.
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

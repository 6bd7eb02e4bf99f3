// Clifford moves whose law is the same in every local Clifford frame.
#include "core/decomposition/local_clifford_moves.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/base/clifford_gates.hpp"
#include "core/base/qudit_runs.hpp"

namespace corvex {

namespace {

// Draws random Cliffords as dense p x p matrices and applies them to state vectors.
// draw_uniform_qudit_clifford multiplies a basis permutation with phases, sometimes a Fourier
// part, and a Weyl operator; apply_random_local_frame_clifford applies one such matrix to one
// qudit, or conjugates a CZ by two of them. Single-qudit steps go through apply_qudit_matrix,
// which leaves its input as it was. The caller's rng is the shared state, so adding, dropping or
// reordering draws changes the results that follow.
QuditMatrix multiply(const QuditMatrix& a, const QuditMatrix& b, int p) {
  QuditMatrix product(static_cast<std::size_t>(p) * p, Complex(0.0, 0.0));
  for (int r = 0; r < p; ++r) {
    for (int m = 0; m < p; ++m) {
      for (int c = 0; c < p; ++c) product[r * p + c] += a[r * p + m] * b[m * p + c];
    }
  }
  return product;
}

QuditMatrix adjoint(const QuditMatrix& a, int p) {
  QuditMatrix out(a.size());
  for (int r = 0; r < p; ++r) {
    for (int c = 0; c < p; ++c) out[c * p + r] = std::conj(a[r * p + c]);
  }
  return out;
}

// The matrix with entry(row, column) = value(row, column).
template <typename Entry>
QuditMatrix matrix_of(int p, Entry entry) {
  QuditMatrix m(static_cast<std::size_t>(p) * p);
  for (int r = 0; r < p; ++r) {
    for (int c = 0; c < p; ++c) m[r * p + c] = entry(r, c);
  }
  return m;
}

}  // namespace

QuditMatrix draw_uniform_qudit_clifford(int p, Rng& rng) {
  if (p < 2) throw std::invalid_argument("p must be at least 2.");
  const std::vector<Complex> w = omega_powers(p);
  const Complex zero(0.0, 0.0);
  // Phases of S^y: w^(y j^2) for odd p, i^(y j) for qubits (j^2 = j).
  const auto phase_gate = [&](std::int64_t y) {
    return matrix_of(p, [&](int r, int c) {
      if (r != c) return zero;
      return p == 2 ? (y * r % 2 ? Complex(0.0, 1.0) : Complex(1.0, 0.0)) : w[static_cast<std::size_t>(y * r % p * r % p)];
    });
  };
  // a = 0 would send every column to row 0, so the draw starts at 1; for p = 2 it can only be 1.
  const std::int64_t a = uniform_int(rng, 1, p - 1);
  const std::int64_t y = uniform_int(rng, 0, p - 1);
  // M_a S^y: the Borel subgroup (gates that keep the computational basis, up to phase).
  QuditMatrix gate = multiply(
      matrix_of(p, [&](int r, int c) { return r == static_cast<int>(a * c % p) ? Complex(1.0, 0.0) : zero; }),
      phase_gate(y), p);
  // The big cell B F U holds p of every p + 1 elements of SL(2, p).
  if (uniform_int(rng, 0, p) > 0) {
    // For p = 3 the Borel part alone gives 2 * 3 = 6 elements and this branch 6 * 3 = 18. It is
    // entered on 3 of the 4 draws 0..3, so each of the 24 elements has weight 1/24.
    const double scale = 1.0 / std::sqrt(static_cast<double>(p));
    const QuditMatrix fourier = matrix_of(p, [&](int r, int c) { return w[static_cast<std::size_t>(r * c % p)] * scale; });
    gate = multiply(gate, multiply(fourier, phase_gate(uniform_int(rng, 0, p - 1)), p), p);
  }
  const std::int64_t u = uniform_int(rng, 0, p - 1);
  const std::int64_t v = uniform_int(rng, 0, p - 1);
  // X^u Z^v: |c> -> w^(v c) |c + u>.
  const QuditMatrix weyl =
      matrix_of(p, [&](int r, int c) { return r == static_cast<int>((c + u) % p) ? w[static_cast<std::size_t>(v * c % p)] : zero; });
  return multiply(weyl, gate, p);
}

StateVector apply_qudit_matrix(const StateVector& state, int qudit, int n, int p, const QuditMatrix& gate) {
  const auto s = static_cast<std::size_t>(qudit_runs::checked_stride(state, qudit, n, p));
  if (gate.size() != static_cast<std::size_t>(p) * p) {
    throw std::invalid_argument("a single-qudit gate needs p * p = " + std::to_string(p * p) + " entries.");
  }
  StateVector out(state.size());
  const std::size_t block = s * static_cast<std::size_t>(p);
  // Amplitudes that differ only in this qudit's digit lie s apart, so a block holds s independent
  // groups of p. With p = 3 and s = 3, the group of i = 1 is entries 1, 4 and 7. Every row r reads
  // the whole group, hence the separate output vector.
  for (std::size_t b = 0; b < state.size(); b += block) {
    for (std::size_t i = b; i < b + s; ++i) {
      for (int r = 0; r < p; ++r) {
        Complex sum(0.0, 0.0);
        for (int c = 0; c < p; ++c) sum += gate[static_cast<std::size_t>(r * p + c)] * state[i + c * s];
        out[i + r * s] = sum;
      }
    }
  }
  return out;
}

namespace {

// With n >= 2 and probability 1/3 a CZ on a uniform pair in the local frame of two
// gates of `draw`, otherwise one gate of `draw` on a uniform qudit.
template <typename Draw>
StateVector apply_random_clifford_of(const StateVector& state, int n, int p, Rng& rng, Draw draw) {
  require_state_shape(state, n, p);
  if (n >= 2 && uniform_int(rng, 0, 2) == 0) {
    const auto [first, second] = draw_distinct_pair(rng, n);
    const QuditMatrix a = draw(rng);
    const QuditMatrix b = draw(rng);
    StateVector out = apply_qudit_matrix(state, first, n, p, adjoint(a, p));
    out = apply_qudit_matrix(out, second, n, p, adjoint(b, p));
    out = apply_clifford_CZ(out, first, second, n, p);
    out = apply_qudit_matrix(out, first, n, p, a);
    return apply_qudit_matrix(out, second, n, p, b);
  }
  const auto qudit = static_cast<int>(uniform_int(rng, 0, n - 1));
  return apply_qudit_matrix(state, qudit, n, p, draw(rng));
}

}  // namespace

QuditMatrix draw_uniform_real_qubit_clifford(Rng& rng) {
  const double h = 1.0 / std::sqrt(2.0);
  // X^u Z^v, then H or not: the eight real Cliffords up to sign.
  const double zx = uniform_int(rng, 0, 1) ? -1.0 : 1.0;
  const bool flip = uniform_int(rng, 0, 1) != 0;
  const bool hadamard = uniform_int(rng, 0, 1) != 0;
  // Z^v as diag(1, zx); X swaps the rows.
  QuditMatrix gate = hadamard ? QuditMatrix{h, h, h * zx, -h * zx} : QuditMatrix{1.0, 0.0, 0.0, zx};
  if (flip) std::swap_ranges(gate.begin(), gate.begin() + 2, gate.begin() + 2);
  return gate;
}

StateVector apply_random_local_frame_clifford(const StateVector& state, int n, int p, Rng& rng) {
  return apply_random_clifford_of(state, n, p, rng, [p](Rng& r) { return draw_uniform_qudit_clifford(p, r); });
}

StateVector apply_random_real_local_frame_clifford(const StateVector& state, int n, Rng& rng) {
  return apply_random_clifford_of(state, n, 2, rng, [](Rng& r) { return draw_uniform_real_qubit_clifford(r); });
}

}  // namespace corvex

// Clifford gates on qudit states: Fourier, phase, controlled shift and controlled
// phase, and the random gates the searches draw.
#include "core/base/clifford_gates.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/base/qudit_runs.hpp"
#include "core/base/random.hpp"

namespace corvex {

using qudit_runs::checked_stride;
using qudit_runs::digit_product;
using qudit_runs::for_each_run;
using qudit_runs::require_distinct_qudits;

// Works out of place: output runs are written while the whole input stays readable, since every
// output amplitude mixes amplitudes from all p digits of the qudit.
StateVector apply_clifford_H(const StateVector& state, int qudit, int n, int p) {
  const auto s = static_cast<std::size_t>(checked_stride(state, qudit, n, p));
  StateVector out(state.size());
  if (p == 2) {
    // A real butterfly: the computed w = exp(i pi) has an imaginary part of about 1e-16.
    constexpr double inv_sqrt2 = 0.7071067811865475;
    for_each_run(state.size(), static_cast<std::int64_t>(s), p, [&](std::size_t block, int d) {
      // The visit for digit 0 already writes both halves of the block, so the visit for digit 1
      // has nothing left to do.
      if (d != 0) return;
      for (std::size_t i = block; i < block + s; ++i) {
        out[i] = (state[i] + state[i + s]) * inv_sqrt2;
        out[i + s] = (state[i] - state[i + s]) * inv_sqrt2;
      }
    });
    return out;
  }
  const auto t = omega_powers(p);
  const double scale = 1.0 / std::sqrt(static_cast<double>(p));
  for_each_run(state.size(), static_cast<std::int64_t>(s), p, [&](std::size_t block, int b) {
    // out_b = (a_0 + sum_{a>0} w^(a b) a_a) / sqrt p; a factor w^0 is an addition, not a product.
    const std::size_t dest = block + b * s;
    // The a = 0 term has phase w^0 = 1 for every b, so copying that run both initialises the
    // destination and adds the first term. The later terms accumulate onto it.
    std::copy_n(state.begin() + static_cast<std::ptrdiff_t>(block), s,
                out.begin() + static_cast<std::ptrdiff_t>(dest));
    for (int a = 1; a < p; ++a) {
      const std::size_t source = block + a * s;
      // Reducing the exponent mod p keeps it inside the table of p powers. For p = 3 and b = 2, a
      // = 1 gives k = 2 and a = 2 gives k = 4 mod 3 = 1.
      const std::size_t k = digit_product(a, b, p);
      if (k == 0) {
        for (std::size_t i = 0; i < s; ++i) out[dest + i] += state[source + i];
      } else {
        for (std::size_t i = 0; i < s; ++i) out[dest + i] += t[k] * state[source + i];
      }
    }
    // Scaling must wait until all p terms are in, and it covers only this digit's run, so each
    // output amplitude is scaled once.
    for (std::size_t i = dest; i < dest + s; ++i) out[i] *= scale;
  });
  return out;
}

// Diagonal gate: it changes phases but moves no amplitude, so it can edit a copy in place. Digit 0
// has phase 1 and is skipped.
StateVector apply_clifford_S(const StateVector& state, int qudit, int n, int p) {
  const auto s = static_cast<std::size_t>(checked_stride(state, qudit, n, p));
  const auto t = omega_powers(p);
  StateVector out = state;
  for_each_run(state.size(), static_cast<std::int64_t>(s), p, [&](std::size_t block, int d) {
    if (d == 0) return;
    const std::size_t begin = block + d * s;
    // p = 2 needs its own branch because the general rule would give digit 1 the phase w = -1
    // instead of i.
    if (p == 2) {
      // Multiplication by i, exact: (x + iy) -> (-y + ix).
      for (std::size_t i = begin; i < begin + s; ++i) out[i] = Complex(-out[i].imag(), out[i].real());
    } else {
      // One phase serves the whole run. For p = 5, digits 2 and 3 share it: 4 mod 5 = 4 and 9 mod
      // 5 = 4.
      const Complex phase = t[digit_product(d, d, p)];
      for (std::size_t i = begin; i < begin + s; ++i) out[i] *= phase;
    }
  });
  return out;
}

// Fills each output entry by looking up its source. The control digit is the same in source and
// output because the qudits differ, so it can be read from the output index.
StateVector apply_clifford_CX(const StateVector& state, int control_qudit, int target_qudit, int n, int p) {
  const auto s_target = static_cast<std::size_t>(checked_stride(state, target_qudit, n, p));
  const auto s_control = static_cast<std::size_t>(checked_stride(state, control_qudit, n, p));
  require_distinct_qudits(control_qudit, target_qudit);
  const auto digits = static_cast<std::size_t>(p);
  StateVector out(state.size());
  for_each_run(state.size(), static_cast<std::int64_t>(s_target), p, [&](std::size_t block, int t) {
    const std::size_t begin = block + t * s_target;
    for (std::size_t i = 0; i < s_target; ++i) {
      // The entry comes from target digit t - c mod p, everything else unchanged.
      const std::size_t c = (begin + i) / s_control % digits;
      // Adding p before subtracting keeps the unsigned difference from wrapping when c > t. For p
      // = 3, t = 0 and c = 2 it gives from = 1, matching |2, 1> -> |2, 0>.
      const std::size_t from = (static_cast<std::size_t>(t) + digits - c) % digits;
      out[begin + i] = state[block + from * s_target + i];
    }
  });
  return out;
}

StateVector apply_clifford_CZ(const StateVector& state, int qudit_a, int qudit_b, int n, int p) {
  const auto s_a = static_cast<std::size_t>(checked_stride(state, qudit_a, n, p));
  const auto s_b = static_cast<std::size_t>(checked_stride(state, qudit_b, n, p));
  require_distinct_qudits(qudit_a, qudit_b);
  const auto t = omega_powers(p);
  StateVector out = state;
  // Runs follow qudit_a, while the digit of qudit_b is recovered from each index. An amplitude
  // changes only where both digits are nonzero; elsewhere the phase is 1.
  for_each_run(state.size(), static_cast<std::int64_t>(s_a), p, [&](std::size_t block, int a) {
    if (a == 0) return;
    const std::size_t begin = block + a * s_a;
    for (std::size_t i = begin; i < begin + s_a; ++i) {
      const auto b = static_cast<std::int64_t>(i / s_b % static_cast<std::size_t>(p));
      if (b == 0) continue;
      // For p = 2 the phase is -1, applied exactly as a negation.
      if (p == 2) {
        out[i] = -out[i];
      } else {
        out[i] *= t[digit_product(a, b, p)];
      }
    }
  });
  return out;
}

StateVector apply_random_clifford_CX(const StateVector& state, int n, int p, Rng& rng) {
  require_state_shape(state, n, p);
  // Both checks come before the draw, so a rejected call leaves the engine where it was.
  if (n < 2) throw std::invalid_argument("a random CX needs at least 2 qudits.");
  const auto [control, target] = draw_distinct_pair(rng, n);
  return apply_clifford_CX(state, control, target, n, p);
}

StateVector apply_random_single_gate_clifford(const StateVector& state, int n, int p, Rng& rng) {
  require_state_shape(state, n, p);
  // Must precede the qudit draw: with n = 0 its bounds would be 0 and -1, which uniform_int treats
  // as the full 64-bit range.
  if (n == 0) return state;
  enum Gate : std::int64_t { H = 0, S = 1, CX = 2 };
  std::int64_t gate = uniform_int(rng, H, CX);
  // Without the redraw a single qudit would reach the CX branch and throw. H and S each end up
  // with probability 1/3 + 1/3 * 1/2 = 1/2.
  if (n == 1 && gate == CX) gate = uniform_int(rng, H, S);
  if (gate == CX) return apply_random_clifford_CX(state, n, p, rng);
  const auto qudit = static_cast<int>(uniform_int(rng, 0, n - 1));
  return gate == H ? apply_clifford_H(state, qudit, n, p) : apply_clifford_S(state, qudit, n, p);
}

}  // namespace corvex

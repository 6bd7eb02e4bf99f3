// Weyl operators drawn exactly from the distribution Xi of a pure state, and the
// stabilizer Renyi entropies estimated from such draws with a standard error.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/state_vector.hpp"
#include "core/runtime/interrupt.hpp"
#include "core/runtime/progress_meter.hpp"

namespace corvex {

/// The marginal q(a) = sum_z Xi(a, z) of the X-parts of a unit state. By Parseval
/// over z, q(a) = sum_u |psi(u)|^2 |psi(u + a)|^2, the autocorrelation of the
/// probabilities P(u) = |psi(u)|^2, so q = F^(-1) |F P|^2: two transforms of length
/// p^n (for odd p, |F P|^2 is even in z, and the inverse is the forward transform).
/// Values below 0 by rounding are set to 0.
/// Args: a unit state (normalized_state_input), n, p (prime).
/// Returns: p^n values, summing to 1.
std::vector<double> x_part_marginal(const StateVector& unit_state, int n, int p);

/// One drawn Weyl operator X^a Z^z, by the indices of its parts.
struct WeylDraw {
  std::uint32_t x_part = 0;
  std::uint32_t z_part = 0;
};

/// `count` Weyl operators drawn independently from Xi(a, z) = |<psi|X^a Z^z|psi>|^2
/// / p^n: a from x_part_marginal, then z from row a (weyl_spectrum) divided by its
/// sum. Every uniform comes from one engine seeded with `seed`, in draw order.
/// Args: the state (checked and normalised), n, p, count, seed.
/// Returns: the draws, in order. Throws std::invalid_argument on a bad state.
std::vector<WeylDraw> draw_weyl_operators(const StateVector& state, int n, int p, std::size_t count,
                                          std::uint64_t seed);

/// An estimate of M_alpha with its standard error.
struct SampledEntropy {
  double value = 0.0;
  double standard_error = 0.0;
  std::size_t samples = 0;
};

/// M_alpha estimated from row 0 (which holds the identity, too rare a draw to be
/// left to chance: p^-n of Xi, a quarter of E[e] for a spread-out state), computed
/// exactly, and `samples` X-parts a != 0 drawn independently from q given a != 0.
/// M_alpha = (1 - alpha)^(-1) log E_Xi[e^(alpha - 1)] (M_1 = E_Xi[-log e])
/// with e = p^n Xi. Each draw's whole row is computed anyway, so instead of one
/// Z-part it contributes the row's exact conditional mean
///   g(a) = E[e^(alpha - 1) | a] - 1 = sum_z e (e^(alpha - 1) - 1) / sum_z e
/// (h(a) = -sum_z e log e / sum_z e for alpha = 1): unbiased, and of variance never
/// above that of a single draw of z. With q0 = q(0) = sum_u |psi(u)|^4 and m the mean
/// of the drawn g, t = q0 g(0) + (1 - q0) m is unbiased for E[e^(alpha - 1)] - 1; the
/// estimate is log1p(t) / (1 - alpha) (t itself, with h, for alpha = 1) and its
/// standard error, by the delta method, (1 - q0) s / (sqrt(N) |1 - alpha| (1 + t)),
/// s the sample standard deviation of the drawn g.
/// The X-parts are drawn first, from one engine seeded with `seed`; the rows then
/// run on the runtime's workers, each writing its own g, so the result does not
/// depend on the number of threads. Memory O(p^n) per thread.
/// Args: the state (checked and normalised), n, p, alpha (finite, > 0), samples
/// (>= 2), seed, threads (0: every usable processor), interrupted, progress.
/// Throws std::invalid_argument on a bad state, alpha, sample count or thread count;
/// SearchInterrupted when interrupted.
SampledEntropy sampled_stabilizer_renyi_entropy(const StateVector& state, int n, int p, double alpha,
                                                std::size_t samples, std::uint64_t seed, int threads,
                                                const InterruptCheck& interrupted, const ProgressCallback& progress);

}  // namespace corvex

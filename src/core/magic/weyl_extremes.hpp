// The extremes of the Weyl expectations of a pure state: the operators with
// |<psi|P|psi>| = 1 (its stabilizer group, hence the stabilizer nullity) and the
// largest |<psi|P|psi>|^2 besides the identity (the min-entropy form of M_alpha).
#pragma once

#include "core/base/state_vector.hpp"
#include "core/runtime/interrupt.hpp"
#include "core/runtime/progress_meter.hpp"

namespace corvex {

/// How far |<psi|P|psi>|^2 may fall below 1 for P to count as a stabilizer.
inline constexpr double kStabilizerTolerance = 1e-9;

/// The stabilizer nullity nu = n - log_p |Stab(psi)|, Stab(psi) the Weyl operators P
/// (up to phase) with |<psi|P|psi>|^2 >= 1 - kStabilizerTolerance, a group of p^s
/// elements. Only the X-parts a whose marginal q(a) (x_part_marginal) is within
/// 2 kStabilizerTolerance (plus rounding) of q(0) are transformed: P psi = c psi
/// forces |psi(u + a)| = |psi(u)|, so q(a) = q(0), and a near-stabilizer leaves q(a)
/// at most 2 (1 - |<P>|^2) below (Cauchy-Schwarz otherwise keeps q(a) <= q(0)).
/// Args: the state (checked and normalised), n, p, threads, interrupted, progress.
/// Returns: nu, in [0, n]. Throws std::invalid_argument on a bad state or thread
/// count, or when the count found is not a power of p (a state too near the
/// tolerance); SearchInterrupted when interrupted.
int stabilizer_nullity(const StateVector& state, int n, int p, int threads, const InterruptCheck& interrupted,
                       const ProgressCallback& progress);

/// The largest e_P = |<psi|P|psi>|^2 over the Weyl operators P other than the
/// identity (0 for n = 0), in one pass over every X-part (rows a and -a of odd p
/// hold the same values, so one of each pair is transformed), the maximum taken in
/// row order. Args and throws as stabilizer_nullity (bar the power check).
double largest_weyl_expectation(const StateVector& state, int n, int p, int threads,
                                const InterruptCheck& interrupted, const ProgressCallback& progress);

}  // namespace corvex

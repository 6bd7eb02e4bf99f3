// The stabilizer Renyi entropies and the linear stabilizer entropy of a pure state.
#include "core/magic/stabilizer_renyi.hpp"

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "core/magic/magic_input.hpp"
#include "core/magic/phase_space_indices.hpp"
#include "core/magic/weyl_spectrum.hpp"
#include "core/runtime/parallel_reduce.hpp"

namespace corvex {

namespace {

void require_alphas(const std::vector<double>& alphas) {
  for (const double alpha : alphas) {
    if (!(alpha > 0.0) || !std::isfinite(alpha)) {
      std::ostringstream text;
      text << "alpha must be a finite number > 0, got " << alpha << ".";
      throw std::invalid_argument(text.str());
    }
  }
}

// Below this, |<psi|P|psi>| is the rounding of the row's transform, not a value:
// about (n + 1) roundings of the unit-norm sums, with room to spare.
double rounding_level(int n) { return 16.0 * (n + 1) * std::numeric_limits<double>::epsilon(); }

// Near alpha = 1 the sum S = sum_P e^alpha is close to sum_P e = p^n, and
// log S - n log p cancels: there the sums are of e (e^(alpha - 1) - 1), by expm1.
bool near_one(double alpha) { return std::abs(alpha - 1.0) < 0.5 && alpha != 1.0; }

// One row's share of the sum behind M_alpha, for the e = |<psi|P|psi>|^2 above
// `zero`: sum e log e (alpha = 1); sum e (e^(alpha - 1) - 1) near alpha = 1;
// otherwise sum e^alpha, by products for alpha = 2, 3 (pow would dominate the row).
double row_power_sum(const std::vector<double>& row, double alpha, double zero) {
  double sum = 0.0;
  if (alpha == 1.0) {
    for (const double e : row) sum += e > zero ? e * std::log(e) : 0.0;
  } else if (near_one(alpha)) {
    for (const double e : row) sum += e > zero ? e * std::expm1((alpha - 1.0) * std::log(e)) : 0.0;
  } else if (alpha == 2.0) {
    for (const double e : row) sum += e * e;
  } else if (alpha == 3.0) {
    for (const double e : row) sum += e * e * e;
  } else {
    for (const double e : row) sum += e > zero ? std::pow(e, alpha) : 0.0;
  }
  return sum;
}

// M_alpha from the weighted total of row_power_sum over every row.
double entropy_from_total(double total, double alpha, double dimension) {
  // alpha = 1: -sum Xi log Xi - n log p = -(1/p^n) sum e log e, since sum Xi = 1.
  if (alpha == 1.0) return -total / dimension;
  // The total is S - p^n near 1, S elsewhere.
  if (near_one(alpha)) return std::log1p(total / dimension) / (1.0 - alpha);
  return (std::log(total) - std::log(dimension)) / (1.0 - alpha);
}

}  // namespace

StabilizerEntropies stabilizer_renyi_entropies(const StateVector& state, int n, int p,
                                               const std::vector<double>& alphas, int threads,
                                               const InterruptCheck& interrupted, const ProgressCallback& progress) {
  require_alphas(alphas);
  const WeylSpectrum spectrum(normalized_state_input(state, n, p), n, p);
  const std::size_t points = spectrum.points();

  // The X-parts to compute, with their weight: 2 for a != -a of odd p (row -a holds
  // the values of row a), else 1.
  std::vector<std::uint32_t> rows;
  std::vector<double> weights;
  for (std::uint32_t a = 0; a < points; ++a) {
    const std::uint32_t negated = p == 2 ? a : negated_index(a, n, p);
    if (a > negated) continue;
    rows.push_back(a);
    weights.push_back(a == negated ? 1.0 : 2.0);
  }

  // Per row: one weighted sum per alpha, then sum e^2 for the linear entropy, added
  // up in row order.
  const std::size_t columns = alphas.size() + 1;
  const double zero = rounding_level(n) * rounding_level(n);
  LoopSettings settings;
  settings.threads = threads;
  settings.interrupted = interrupted;
  settings.progress = progress;
  const auto workers = static_cast<std::size_t>(loop_workers(rows.size(), threads));
  std::vector<WeylSpectrum::Workspace> workspaces(workers);
  std::vector<std::vector<double>> row_values(workers, std::vector<double>(points));
  using Sums = std::vector<double>;
  const Sums totals = parallel_reduce(
      rows.size(), settings, Sums(columns, 0.0),
      [&](Sums& sums, std::size_t r, int worker) {
        std::vector<double>& values = row_values[static_cast<std::size_t>(worker)];
        spectrum.row(rows[r], values.data(), workspaces[static_cast<std::size_t>(worker)], false);
        for (std::size_t k = 0; k < alphas.size(); ++k) sums[k] = weights[r] * row_power_sum(values, alphas[k], zero);
        sums[alphas.size()] = weights[r] * row_power_sum(values, 2.0, zero);
      },
      [](Sums& total, Sums&& row) {
        for (std::size_t k = 0; k < total.size(); ++k) total[k] += row[k];
      });
  const double dimension = static_cast<double>(points);
  StabilizerEntropies result;
  for (std::size_t k = 0; k < alphas.size(); ++k) {
    result.entropies.push_back(entropy_from_total(totals[k], alphas[k], dimension));
  }
  result.linear_entropy = 1.0 - totals[alphas.size()] / dimension;
  return result;
}

}  // namespace corvex

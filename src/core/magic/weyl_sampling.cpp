// Exact draws from the Weyl distribution of a pure state and the sampled entropies.
#include "core/magic/weyl_sampling.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "core/base/random.hpp"
#include "core/magic/magic_input.hpp"
#include "core/magic/weyl_spectrum.hpp"
#include "core/runtime/parallel_for.hpp"
#include "core/transforms/qudit_fourier.hpp"
#include "core/transforms/walsh_hadamard.hpp"

namespace corvex {

namespace {

// Squared expectations below this are the rounding of a row's transform (as for the
// exact entropies): raised to a small alpha they would count as support.
double rounding_floor(int n) {
  const double level = 16.0 * (n + 1) * std::numeric_limits<double>::epsilon();
  return level * level;
}

// The index i with cumulative[i - 1] <= u < cumulative[i] (cumulative increasing, u
// below its last value), skipping points of zero weight.
std::uint32_t inverse_cdf(const std::vector<double>& cumulative, double u) {
  const auto it = std::upper_bound(cumulative.begin(), cumulative.end(), u);
  const auto index = static_cast<std::size_t>(it - cumulative.begin());
  return static_cast<std::uint32_t>(std::min(index, cumulative.size() - 1));
}

std::vector<double> running_sums(std::vector<double> values) {
  double total = 0.0;
  for (double& value : values) value = total += value;
  return values;
}

// One row's term of the estimator: g(a) for alpha != 1, h(a) for alpha = 1.
double row_term(const std::vector<double>& row, double alpha, double zero) {
  double weight = 0.0;
  double sum = 0.0;
  for (const double e : row) {
    if (e <= zero) continue;
    weight += e;
    if (alpha == 1.0) {
      sum -= e * std::log(e);
    } else if (alpha == 2.0) {
      sum += e * (e - 1.0);
    } else {
      sum += e * std::expm1((alpha - 1.0) * std::log(e));
    }
  }
  // A row drawn only through the rounding of the marginal holds nothing.
  return weight > 0.0 ? sum / weight : 0.0;
}

void require_sampling_arguments(double alpha, std::size_t samples) {
  if (!(alpha > 0.0) || !std::isfinite(alpha)) {
    std::ostringstream text;
    text << "alpha must be a finite number > 0, got " << alpha << ".";
    throw std::invalid_argument(text.str());
  }
  if (samples < 2) {
    throw std::invalid_argument("a standard error needs at least 2 samples, got " + std::to_string(samples) + ".");
  }
}

std::vector<std::uint32_t> draw_x_parts(std::vector<double> marginal, std::size_t count, Rng& rng) {
  const std::vector<double> cumulative = running_sums(std::move(marginal));
  std::vector<std::uint32_t> parts(count);
  if (!(cumulative.back() > 0.0)) return parts;
  for (std::uint32_t& a : parts) a = inverse_cdf(cumulative, uniform_real(rng) * cumulative.back());
  return parts;
}

}  // namespace

std::vector<double> x_part_marginal(const StateVector& unit_state, int n, int p) {
  const std::size_t size = unit_state.size();
  const double scale = 1.0 / static_cast<double>(size);
  std::vector<double> marginal(size);
  if (p == 2) {
    for (std::size_t u = 0; u < size; ++u) marginal[u] = std::norm(unit_state[u]);
    walsh_hadamard_in_place(marginal.data(), n);
    for (double& value : marginal) value *= value;
    walsh_hadamard_in_place(marginal.data(), n);
    for (double& value : marginal) value = std::max(0.0, value * scale);
    return marginal;
  }
  const std::vector<Complex> omega = omega_powers(p);
  std::vector<Complex> line;
  std::vector<Complex> values(size);
  for (std::size_t u = 0; u < size; ++u) values[u] = std::norm(unit_state[u]);
  qudit_fourier_in_place(values.data(), n, p, omega, line);
  for (Complex& value : values) value = std::norm(value);
  qudit_fourier_in_place(values.data(), n, p, omega, line);
  for (std::size_t a = 0; a < size; ++a) marginal[a] = std::max(0.0, values[a].real() * scale);
  return marginal;
}

std::vector<WeylDraw> draw_weyl_operators(const StateVector& state, int n, int p, std::size_t count,
                                          std::uint64_t seed) {
  const StateVector unit = normalized_state_input(state, n, p);
  Rng rng(seed);
  const std::vector<std::uint32_t> parts = draw_x_parts(x_part_marginal(unit, n, p), count, rng);
  const WeylSpectrum spectrum(unit, n, p);
  WeylSpectrum::Workspace workspace;
  std::vector<double> row(spectrum.points());
  std::vector<WeylDraw> draws(count);
  for (std::size_t k = 0; k < count; ++k) {
    spectrum.row(parts[k], row.data(), workspace);
    const std::vector<double> cumulative = running_sums(row);
    draws[k] = {parts[k], inverse_cdf(cumulative, uniform_real(rng) * cumulative.back())};
  }
  return draws;
}

SampledEntropy sampled_stabilizer_renyi_entropy(const StateVector& state, int n, int p, double alpha,
                                                std::size_t samples, std::uint64_t seed, int threads,
                                                const InterruptCheck& interrupted, const ProgressCallback& progress) {
  require_sampling_arguments(alpha, samples);
  const StateVector unit = normalized_state_input(state, n, p);
  // Row 0 holds the identity, e = 1 with Xi = p^-n: for a spread-out state a
  // quarter of E[e] in M_2 comes from a row drawn with probability about 2 p^-n.
  // It is computed exactly and the draws are of the other rows, from q given a != 0.
  double q0 = 0.0;
  for (const Complex& amplitude : unit) q0 += std::norm(amplitude) * std::norm(amplitude);
  std::vector<double> marginal = x_part_marginal(unit, n, p);
  marginal[0] = 0.0;
  const double rest = std::max(0.0, 1.0 - q0);
  Rng rng(seed);
  const std::vector<std::uint32_t> parts = draw_x_parts(std::move(marginal), samples, rng);
  const WeylSpectrum spectrum(unit, n, p);

  LoopSettings settings;
  settings.threads = threads;
  settings.interrupted = interrupted;
  settings.progress = progress;
  const auto workers = static_cast<std::size_t>(loop_workers(samples, threads));
  std::vector<WeylSpectrum::Workspace> workspaces(workers);
  std::vector<std::vector<double>> rows(workers, std::vector<double>(spectrum.points()));
  std::vector<double> terms(samples);
  const double zero = rounding_floor(n);
  std::vector<double> first_row(spectrum.points());
  spectrum.row(0, first_row.data(), workspaces[0], false);
  const double first_term = row_term(first_row, alpha, zero);
  parallel_for(samples, settings, [&](std::size_t k, int worker) {
    std::vector<double>& row = rows[static_cast<std::size_t>(worker)];
    spectrum.row(parts[k], row.data(), workspaces[static_cast<std::size_t>(worker)], false);
    terms[k] = row_term(row, alpha, zero);
  });

  double mean = 0.0;
  for (const double term : terms) mean += term;
  mean /= static_cast<double>(samples);
  double squares = 0.0;
  for (const double term : terms) squares += (term - mean) * (term - mean);
  const double spread =
      rest * std::sqrt(squares / static_cast<double>(samples - 1) / static_cast<double>(samples));
  const double total = q0 * first_term + rest * mean;
  SampledEntropy result;
  result.samples = samples;
  if (alpha == 1.0) {
    result.value = total;
    result.standard_error = spread;
  } else {
    result.value = std::log1p(total) / (1.0 - alpha);
    result.standard_error = spread / (std::abs(1.0 - alpha) * (1.0 + total));
  }
  return result;
}

}  // namespace corvex

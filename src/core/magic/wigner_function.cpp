// The discrete Wigner function of odd-prime qudits and the mana.
#include "core/magic/wigner_function.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "core/magic/magic_input.hpp"
#include "core/magic/phase_space_indices.hpp"
#include "core/magic/qudit_fourier.hpp"
#include "core/magic/row_runner.hpp"

namespace corvex {

namespace {

// Row a of p^n W, before the points are relabelled: G(z) = sum_t rho(a + t, a - t)
// w^(z . t), so that p^n W(a, b) = G(-2b). The imaginary parts vanish (rho(a - t,
// a + t) is the conjugate of rho(a + t, a - t)) up to rounding, and are dropped.
class WignerRows {
 public:
  explicit WignerRows(const PhaseSpaceInput& input)
      : input_(input), points_(static_cast<std::size_t>(*checked_power(input.p, input.n))), omega_(omega_powers(input.p)) {}

  std::size_t points() const { return points_; }

  void transformed_row(std::uint32_t a, std::vector<Complex>& values) const {
    const int n = input_.n, p = input_.p;
    const std::vector<std::uint32_t> plus = affine_indices(n, p, a, 1);
    const std::vector<std::uint32_t> minus = affine_indices(n, p, a, -1);
    values.resize(points_);
    const Complex* entries = input_.entries.data();
    if (input_.density_matrix) {
      for (std::size_t t = 0; t < points_; ++t) values[t] = entries[plus[t] * points_ + minus[t]];
    } else {
      for (std::size_t t = 0; t < points_; ++t) values[t] = entries[plus[t]] * std::conj(entries[minus[t]]);
    }
    qudit_fourier_in_place(values.data(), n, p, omega_);
  }

 private:
  const PhaseSpaceInput& input_;
  std::size_t points_;
  std::vector<Complex> omega_;
};

// Runs the rows G of `input` on the runtime's workers: prepare(p^n) first, then
// visit(a, G row a) for every a, each row on one worker.
void for_each_transformed_row(const PhaseSpaceInput& input, int threads, const InterruptCheck& interrupted,
                              const ProgressCallback& progress,
                              const std::function<void(std::size_t, const std::vector<Complex>&)>& visit,
                              const std::function<void(std::size_t)>& prepare) {
  const WignerRows rows(input);
  prepare(rows.points());
  const RowRunner runner(rows.points(), threads);
  std::vector<std::vector<Complex>> buffers(static_cast<std::size_t>(runner.workers()));
  runner.run(
      [&](std::size_t a, int worker) {
        std::vector<Complex>& transformed = buffers[static_cast<std::size_t>(worker)];
        rows.transformed_row(static_cast<std::uint32_t>(a), transformed);
        visit(a, transformed);
      },
      interrupted, progress);
}

}  // namespace

PhaseSpaceInput phase_space_input(std::vector<Complex> entries, bool density_matrix, int n, int p, double tolerance) {
  if (p == 2) {
    throw std::invalid_argument(
        "the discrete Wigner function and mana need an odd prime p; for qubits (p = 2) there is no Wigner "
        "function of this kind: use the stabilizer Renyi entropies instead.");
  }
  PhaseSpaceInput input;
  input.density_matrix = density_matrix;
  input.n = n;
  input.p = p;
  if (density_matrix) {
    check_density_matrix(entries, n, p, tolerance);
    input.entries = std::move(entries);
  } else {
    input.entries = normalized_state_input(entries, n, p);
  }
  return input;
}

std::vector<double> wigner_function(const PhaseSpaceInput& input, int threads, const InterruptCheck& interrupted,
                                    const ProgressCallback& progress) {
  const std::vector<std::uint32_t> doubled = affine_indices(input.n, input.p, 0, -2);
  std::vector<double> values;
  for_each_transformed_row(input, threads, interrupted, progress,
                           [&](std::size_t a, const std::vector<Complex>& transformed) {
                             const std::size_t points = transformed.size();
                             const double scale = 1.0 / static_cast<double>(points);
                             for (std::size_t b = 0; b < points; ++b) {
                               values[a * points + b] = scale * transformed[doubled[b]].real();
                             }
                           }, [&](std::size_t points) { values.resize(points * points); });
  return values;
}

double mana(const PhaseSpaceInput& input, int threads, const InterruptCheck& interrupted,
            const ProgressCallback& progress) {
  std::vector<double> row_sums;
  for_each_transformed_row(input, threads, interrupted, progress,
                           [&](std::size_t a, const std::vector<Complex>& transformed) {
                             double sum = 0.0;
                             for (const Complex& value : transformed) sum += std::abs(value.real());
                             row_sums[a] = sum;
                           }, [&](std::size_t points) { row_sums.resize(points); });
  double total = 0.0;
  for (const double sum : row_sums) total += sum;
  // sum_u |W(u)| >= sum_u W(u) = 1; rounding must not make a stabilizer state's mana negative.
  return std::max(0.0, std::log(total / static_cast<double>(row_sums.size())));
}

}  // namespace corvex

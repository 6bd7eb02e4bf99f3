// The discrete Wigner function of odd-prime qudits and the mana.
#include "core/magic/wigner_function.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "core/magic/magic_input.hpp"
#include "core/magic/phase_space_indices.hpp"
#include "core/runtime/parallel_for.hpp"
#include "core/transforms/qudit_fourier.hpp"

namespace corvex {

namespace {

// Row a of p^n W, before the points are relabelled: G(z) = sum_t g_a(t) w^(z . t)
// with g_a(t) = rho(a + t, a - t), so that p^n W(a, b) = G(-2b). G is real, since
// g_a(-t) is the conjugate of g_a(t) (rho is Hermitian: phase_space_input makes it
// so exactly), so one complex transform of g_a + i g_a' gives the rows a and a' = a + 1
// as its real and imaginary parts.
class WignerRows {
 public:
  struct Workspace {
    std::vector<Complex> values, line;  // line: the transform's column
    std::vector<double> first, second;
  };

  explicit WignerRows(const PhaseSpaceInput& input)
      : input_(input), points_(static_cast<std::size_t>(*checked_power(input.p, input.n))), omega_(omega_powers(input.p)) {}

  std::size_t points() const { return points_; }

  // Rows 2 pair and 2 pair + 1 (when there is one) into workspace.first and .second.
  void transformed_pair(std::size_t pair, Workspace& workspace) const {
    const auto a = static_cast<std::uint32_t>(2 * pair);
    workspace.values.assign(points_, Complex(0.0, 0.0));
    add_row(a, Complex(1.0, 0.0), workspace.values);
    if (a + 1 < points_) add_row(a + 1, Complex(0.0, 1.0), workspace.values);
    qudit_fourier_in_place(workspace.values.data(), input_.n, input_.p, omega_, workspace.line);
    workspace.first.resize(points_);
    workspace.second.resize(points_);
    for (std::size_t z = 0; z < points_; ++z) {
      workspace.first[z] = workspace.values[z].real();
      workspace.second[z] = workspace.values[z].imag();
    }
  }

 private:
  // values[t] += factor g_a(t).
  void add_row(std::uint32_t a, Complex factor, std::vector<Complex>& values) const {
    const int n = input_.n, p = input_.p;
    const std::vector<std::uint32_t> plus = affine_indices(n, p, a, 1);
    const std::vector<std::uint32_t> minus = affine_indices(n, p, a, -1);
    const Complex* entries = input_.entries.data();
    if (input_.density_matrix) {
      for (std::size_t t = 0; t < points_; ++t) values[t] += factor * entries[plus[t] * points_ + minus[t]];
    } else {
      for (std::size_t t = 0; t < points_; ++t) values[t] += factor * (entries[plus[t]] * std::conj(entries[minus[t]]));
    }
  }

  const PhaseSpaceInput& input_;
  std::size_t points_;
  std::vector<Complex> omega_;
};

// Runs the rows G of `input` with a in [first, last) (first even, or last = p^n:
// rows pair as in the whole run) on the runtime's workers, two to a transform:
// prepare(p^n) first, then visit(a, G row a) for every such a.
void for_each_transformed_row(const PhaseSpaceInput& input, std::size_t first, std::size_t last, int threads,
                              const InterruptCheck& interrupted, const ProgressCallback& progress,
                              const std::function<void(std::size_t, const std::vector<double>&)>& visit,
                              const std::function<void(std::size_t)>& prepare) {
  const WignerRows rows(input);
  const std::size_t points = rows.points();
  prepare(points);
  const std::size_t first_pair = first / 2, pairs = (last + 1) / 2 - first_pair;
  std::vector<WignerRows::Workspace> workspaces(static_cast<std::size_t>(loop_workers(pairs, threads)));
  LoopSettings settings;
  settings.threads = threads;
  settings.interrupted = interrupted;
  settings.progress = progress;
  parallel_for(pairs, settings, [&](std::size_t index, int worker) {
    const std::size_t pair = first_pair + index;
    WignerRows::Workspace& workspace = workspaces[static_cast<std::size_t>(worker)];
    rows.transformed_pair(pair, workspace);
    visit(2 * pair, workspace.first);
    if (2 * pair + 1 < last) visit(2 * pair + 1, workspace.second);
  });
}

// sum_b |G(a, b)| for the rows a in [first, last).
std::vector<double> absolute_row_sums(const PhaseSpaceInput& input, std::size_t first, std::size_t last,
                                      int threads, const InterruptCheck& interrupted,
                                      const ProgressCallback& progress) {
  std::vector<double> row_sums;
  for_each_transformed_row(input, first, last, threads, interrupted, progress,
                           [&](std::size_t a, const std::vector<double>& transformed) {
                             double sum = 0.0;
                             for (const double value : transformed) sum += std::abs(value);
                             row_sums[a - first] = sum;
                           }, [&](std::size_t) { row_sums.resize(last - first); });
  return row_sums;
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
    // The Hermitian part (rho + rho^dagger) / 2: the rows' transforms are then real.
    const auto size = static_cast<std::size_t>(*checked_power(p, n));
    for (std::size_t i = 0; i < size; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        const Complex mean = 0.5 * (entries[i * size + j] + std::conj(entries[j * size + i]));
        entries[i * size + j] = mean;
        entries[j * size + i] = std::conj(mean);
      }
      entries[i * size + i] = entries[i * size + i].real();
    }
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
  const std::size_t all = static_cast<std::size_t>(*checked_power(input.p, input.n));
  for_each_transformed_row(input, 0, all, threads, interrupted, progress,
                           [&](std::size_t a, const std::vector<double>& transformed) {
                             const std::size_t points = transformed.size();
                             const double scale = 1.0 / static_cast<double>(points);
                             for (std::size_t b = 0; b < points; ++b) {
                               values[a * points + b] = scale * transformed[doubled[b]];
                             }
                           }, [&](std::size_t points) { values.resize(points * points); });
  return values;
}

double mana(const PhaseSpaceInput& input, int threads, const InterruptCheck& interrupted,
            const ProgressCallback& progress) {
  const std::size_t points = static_cast<std::size_t>(*checked_power(input.p, input.n));
  const std::vector<double> row_sums = absolute_row_sums(input, 0, points, threads, interrupted, progress);
  double total = 0.0;
  for (const double sum : row_sums) total += sum;
  return mana_from_total(total, input.n, input.p);
}

std::vector<double> mana_row_sums(const PhaseSpaceInput& input, std::size_t first, std::size_t last, int threads,
                                  const InterruptCheck& interrupted, const ProgressCallback& progress) {
  const std::size_t points = static_cast<std::size_t>(*checked_power(input.p, input.n));
  if (first > last || last > points || (first % 2 == 1 && first != last)) {
    throw std::invalid_argument("the rows must satisfy 0 <= first <= last <= p ** n = " + std::to_string(points) +
                                " with first even, got " + std::to_string(first) + " and " + std::to_string(last) +
                                ".");
  }
  return absolute_row_sums(input, first, last, threads, interrupted, progress);
}

double mana_from_total(double total, int n, int p) {
  // sum_u |W(u)| >= sum_u W(u) = 1; rounding must not make a stabilizer state's mana negative.
  return std::max(0.0, std::log(total / static_cast<double>(*checked_power(p, n))));
}

}  // namespace corvex

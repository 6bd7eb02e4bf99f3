// The stabilizer group's size (the nullity) and the largest non-identity expectation.
#include "core/magic/weyl_extremes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/magic/magic_input.hpp"
#include "core/magic/phase_space_indices.hpp"
#include "core/magic/weyl_sampling.hpp"
#include "core/magic/weyl_spectrum.hpp"
#include "core/runtime/parallel_for.hpp"

namespace corvex {

namespace {

// Runs row_value(a, row) over `parts` on the runtime's workers, one value per part.
template <typename RowValue>
std::vector<double> per_row(const WeylSpectrum& spectrum, const std::vector<std::uint32_t>& parts, int threads,
                            const InterruptCheck& interrupted, const ProgressCallback& progress,
                            const RowValue& row_value) {
  LoopSettings settings;
  settings.threads = threads;
  settings.interrupted = interrupted;
  settings.progress = progress;
  // An empty `parts` is raised to 1 here, so the worker count is asked for a loop of at least one
  // item.
  const auto workers = static_cast<std::size_t>(loop_workers(std::max<std::size_t>(parts.size(), 1), threads));
  std::vector<WeylSpectrum::Workspace> workspaces(workers);
  // Each worker owns one row buffer and one workspace, picked by its worker number, so concurrent
  // rows never share scratch; the row buffers cost p^n doubles per worker.
  std::vector<std::vector<double>> rows(workers, std::vector<double>(spectrum.points()));
  std::vector<double> values(parts.size());
  parallel_for(parts.size(), settings, [&](std::size_t k, int worker) {
    std::vector<double>& row = rows[static_cast<std::size_t>(worker)];
    // The row comes unordered, so `row_value` may only use results that ignore position, such as a
    // count or a maximum; an index into it is not a Z-part.
    spectrum.row(parts[k], row.data(), workspaces[static_cast<std::size_t>(worker)], false);
    // Slot k belongs to part k alone, so the results line up with `parts` whichever worker ran
    // them.
    values[k] = row_value(parts[k], row);
  });
  return values;
}

}  // namespace

int stabilizer_nullity(const StateVector& state, int n, int p, int threads, const InterruptCheck& interrupted,
                       const ProgressCallback& progress) {
  const StateVector unit = normalized_state_input(state, n, p);
  const std::vector<double> marginal = x_part_marginal(unit, n, p);
  const double rounding = 64.0 * (n + 1) * std::numeric_limits<double>::epsilon();
  // `lowest` lies below marginal[0], so a = 0 always passes and the identity is counted. For n =
  // 10 the rounding term is about 1.6e-13, far under the 2e-9 of the tolerance.
  const double lowest = marginal[0] - 2.0 * kStabilizerTolerance - rounding;
  std::vector<std::uint32_t> parts;
  for (std::uint32_t a = 0; a < marginal.size(); ++a) {
    if (marginal[a] >= lowest) parts.push_back(a);
  }
  const WeylSpectrum spectrum(unit, n, p);
  const std::vector<double> counts =
      per_row(spectrum, parts, threads, interrupted, progress, [](std::uint32_t, const std::vector<double>& row) {
        return static_cast<double>(
            std::count_if(row.begin(), row.end(), [](double e) { return e >= 1.0 - kStabilizerTolerance; }));
      });
  std::uint64_t count = 0;
  for (const double c : counts) count += static_cast<std::uint64_t>(c);
  int s = 0;
  // Finds the smallest s with p^s >= count. For p = 2, a count of 8 stops at power 8 with s = 3,
  // so n = 5 gives nullity 2; a count of 6 also stops at 8, and the mismatch throws.
  std::uint64_t power = 1;
  while (power < count) {
    power *= static_cast<std::uint64_t>(p);
    ++s;
  }
  if (power != count || s > n) {
    throw std::invalid_argument("found " + std::to_string(count) + " Weyl operators with |<P>|^2 >= 1 - " +
                                std::to_string(kStabilizerTolerance) +
                                ", not a power of p: the state is too near the tolerance.");
  }
  return n - s;
}

double largest_weyl_expectation(const StateVector& state, int n, int p, int threads,
                                const InterruptCheck& interrupted, const ProgressCallback& progress) {
  const StateVector unit = normalized_state_input(state, n, p);
  const WeylSpectrum spectrum(unit, n, p);
  std::vector<std::uint32_t> parts;
  for (std::uint32_t a = 0; a < spectrum.points(); ++a) {
    // Keeps the smaller index of each pair a, -a: for p = 5 and n = 1 these are 0, 1 and 2. For p
    // = 2 every a is its own negative, so all rows stay.
    if (p == 2 || a <= negated_index(a, n, p)) parts.push_back(a);
  }
  // Row 0 is computed in order, so that the identity (z = 0) can be left out.
  const std::vector<double> maxima =
      per_row(spectrum, parts, threads, interrupted, progress, [&](std::uint32_t a, const std::vector<double>& row) {
        // Rows with a != 0 cannot hold the identity, so their order does not matter.
        if (a != 0) return *std::max_element(row.begin(), row.end());
        std::vector<double> ordered(spectrum.points());
        WeylSpectrum::Workspace workspace;
        spectrum.row(0, ordered.data(), workspace);
        // With n = 0 the row is the identity alone, and 0 is returned instead of the maximum of an
        // empty range.
        return ordered.size() > 1 ? *std::max_element(ordered.begin() + 1, ordered.end()) : 0.0;
      });
  return maxima.empty() ? 0.0 : *std::max_element(maxima.begin(), maxima.end());
}

}  // namespace corvex

// The straightforward search over every parameterisation, which checks the fast one.
#include "core/exhaustive/reference_search.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

#include "core/runtime/cpu_count.hpp"
#include "core/runtime/parallel_for.hpp"

namespace corvex {

namespace {

// Evaluations a worker counts privately before adding them to the shared work_done, so that the
// workers seldom contend for that atomic.
constexpr std::int64_t counter_step = 100000;

// |<phi|state>|^2 for the state phi on `subspace` whose decoded phase coefficients
// are in `buffers` (its `point` is used as scratch).
double subspace_fidelity(const StateVector& state, int n, int p, const AffineSubspace& subspace,
                         const std::vector<Complex>& table, PhaseBuffers& buffers) {
  // A state on p^k points has amplitudes of equal modulus 1/sqrt(p^k): for p = 3 and k = 2 that is
  // 1/3. The power is dereferenced unchecked, so callers run require_search_space first.
  const double norm = 1.0 / std::sqrt(static_cast<double>(*checked_power(static_cast<std::uint64_t>(p), subspace.k)));
  Complex overlap(0.0, 0.0);
  for_each_point(n, p, subspace, buffers.point, [&](std::size_t index, const std::vector<std::int64_t>&) {
    // The walk writes each point into buffers.point, the same buffers phase_entry reads, so the
    // callback can ignore its own point argument.
    overlap += std::conj(table[phase_entry(p, buffers)]) * state[index];
  });
  const double re = overlap.real() * norm;
  const double im = overlap.imag() * norm;
  return re * re + im * im;
}

// Evaluates the phase indices begin..end-1 of one subspace. The phase table and buffers belong to
// this call, so concurrent ranges share only the read-only inputs and the atomics in `search`.
void fidelity_worker(const StateVector& state, int n, int p, const AffineSubspace& subspace,
                     const PhaseLayout& layout, std::uint64_t begin, std::uint64_t end, SearchState& search) {
  const std::vector<Complex> table = phase_table(p);
  PhaseBuffers buffers;
  std::atomic<double>& best_for_k = search.best_fidelity_per_k[static_cast<std::size_t>(subspace.k)];
  std::int64_t local_count = 0;
  for (std::uint64_t phase_index = begin; phase_index < end; ++phase_index) {
    decode_phase_index(phase_index, p, layout, buffers);
    const double fidelity = subspace_fidelity(state, n, p, subspace, table, buffers);
    raise_to(best_for_k, fidelity);
    // A line is written only when this fidelity raised the overall best; the maximum of dimension
    // k is raised separately above, since it can grow while the overall best stands.
    if (raise_to(search.best_fidelity, fidelity)) write_new_best_line(search, fidelity, subspace.k);
    if (++local_count == counter_step) {
      search.work_done.fetch_add(static_cast<double>(counter_step));
      local_count = 0;
    }
  }
  // Adds what is left since the last full step: a range of 250000 indices adds 100000 twice in the
  // loop and 50000 here.
  search.work_done.fetch_add(static_cast<double>(local_count));
}

// Splits the phase indices of one subspace into at most `threads` contiguous
// ranges, one worker each; a worker's exception leaves once every worker has ended.
void search_subspace(const StateVector& state, int n, int p, const AffineSubspace& subspace,
                     const PhaseLayout& layout, std::uint64_t phase_count, int threads, SearchState& search) {
  const auto thread_count = static_cast<std::uint64_t>(threads);
  // Both divisions round up. Ten phases on 4 threads give chunks of 3 and 4 ranges (3, 3, 3, 1);
  // five phases give chunks of 2 and only 3 ranges, so no range is empty. This needs threads and
  // phase_count to be at least 1.
  const std::uint64_t chunk = (phase_count + thread_count - 1) / thread_count;
  const std::uint64_t ranges = (phase_count + chunk - 1) / chunk;
  LoopSettings settings;
  settings.threads = static_cast<int>(ranges);
  parallel_for(ranges, settings, [&](std::size_t range, int) {
    const std::uint64_t begin = static_cast<std::uint64_t>(range) * chunk;
    fidelity_worker(state, n, p, subspace, layout, begin, std::min(phase_count, begin + chunk), search);
  });
}

}  // namespace

double parameterisation_fidelity(const StateVector& state, int n, int p, const std::vector<int>& pivots,
                                 std::uint64_t generator_index, std::uint64_t shift_index,
                                 std::uint64_t phase_index) {
  require_search_space(state, n, p);
  // An empty list passes and means k = 0, a single point. Strict ascent within 0..n-1 also keeps k
  // from exceeding n.
  for (std::size_t r = 0; r < pivots.size(); ++r) {
    if (pivots[r] < 0 || pivots[r] >= n || (r > 0 && pivots[r] <= pivots[r - 1])) {
      throw std::invalid_argument("pivots must be strictly ascending columns in 0.." + std::to_string(n - 1) + ".");
    }
  }
  const AffineSubspace subspace = make_subspace(n, p, pivots, generator_index, shift_index);
  PhaseBuffers buffers;
  decode_phase_index(phase_index, p, phase_layout(subspace.k, p), buffers);
  return subspace_fidelity(state, n, p, subspace, phase_table(p), buffers);
}

FidelitySearchResult max_stabilizer_fidelity_reference(const StateVector& state, int n, int p) {
  require_search_space(state, n, p);
  const std::vector<StateCount> states = states_per_dimension(n, p);
  const int threads = usable_cpu_count();
  SearchState search(n);
  // The work is the parameterisations themselves, each of the same cost.
  double total = 0.0;
  // Summed as doubles, so a large total loses precision instead of wrapping around.
  for (const StateCount count : states) total += static_cast<double>(count);
  search.work_total = total;
  return drive_search(n, p, threads, states, search, [&](const DimensionDone& dimension_done) {
    for (int k = 0; k <= n; ++k) {
      const PhaseLayout layout = phase_layout(k, p);
      const std::uint64_t phase_count = *checked_power(static_cast<std::uint64_t>(p),
                                                       layout.linear + layout.diagonal + layout.cross) *
                                        *checked_power(4, layout.quarter);
      // Every pivot set is paired with all p^(k(n-k)) generators, so subspaces recur: n = 3, p =
      // 2, k = 1 gives 3 * 4 * 4 = 48 visits to 28 distinct affine lines. Repeats cannot change a
      // maximum.
      const std::uint64_t generator_count = *checked_power(static_cast<std::uint64_t>(p), k * (n - k));
      const std::uint64_t shift_count = *checked_power(static_cast<std::uint64_t>(p), n - k);
      std::vector<int> pivots(static_cast<std::size_t>(k));
      // Starts from the first combination 0..k-1. The do-while also runs the body once for k = 0,
      // where the list is empty and the shifts alone pick the points.
      std::iota(pivots.begin(), pivots.end(), 0);
      do {
        for (std::uint64_t i = 0; i < generator_count; ++i) {
          for (std::uint64_t j = 0; j < shift_count; ++j) {
            const AffineSubspace subspace = make_subspace(n, p, pivots, i, j);
            search_subspace(state, n, p, subspace, layout, phase_count, threads, search);
          }
        }
      } while (next_combination(pivots, n));
      // Reached only after parallel_for has returned for each subspace of dimension k, so
      // best_fidelity_per_k[k] is final here.
      dimension_done(k);
    }
  });
}

}  // namespace corvex

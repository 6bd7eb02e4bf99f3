// Wall time of the fast stabilizer fidelity search on seeded random states, with
// the closest-states search (the pricing of column generation) at count 1 and 64
// beside it, and the straightforward search where that one is affordable.
//
// Build and run (from the repository root):
//   cmake -S . -B build/bench -G Ninja -DCORVEX_BUILD_BENCH=ON -DCORVEX_BUILD_MODULE=OFF
//   cmake --build build/bench --target bench_fidelity_search
//   build/bench/bench_fidelity_search          # reference up to 4 qubits, 3 qutrits, 2 ququints
//   build/bench/bench_fidelity_search --full   # also the reference at 5 qubits and 4 qutrits (about a minute)
// The searches' log lines are discarded; each size is timed once.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/closest_states.hpp"
#include "core/fidelity_search.hpp"
#include "core/reference_search.hpp"

namespace {

using corvex::Complex;
using corvex::FidelitySearchResult;
using corvex::StateVector;

StateVector random_state(int n, int p, std::uint64_t seed) {
  corvex::Rng rng(seed);
  std::normal_distribution<double> normal;
  StateVector state(static_cast<std::size_t>(std::llround(std::pow(p, n))));
  for (Complex& amplitude : state) amplitude = Complex(normal(rng), normal(rng));
  corvex::normalize_above(state, 0.0);
  return state;
}

template <typename Search>
auto timed(Search&& search) {
  std::ostringstream discarded;
  std::streambuf* previous = std::cerr.rdbuf(discarded.rdbuf());
  const auto start = std::chrono::steady_clock::now();
  auto result = search();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cerr.rdbuf(previous);
  return std::pair{seconds, std::move(result)};
}

struct Size {
  int p;
  int n;
  bool reference;       // run the straightforward search too
  bool reference_full;  // only with --full
};

}  // namespace

int main(int argc, char** argv) {
  const bool full = argc > 1 && std::string(argv[1]) == "--full";
  const std::vector<Size> sizes = {{2, 3, true, false}, {2, 4, true, false}, {2, 5, false, true},
                                   {2, 6, false, false}, {2, 7, false, false}, {2, 8, false, false},
                                   {3, 2, true, false}, {3, 3, true, false}, {3, 4, false, true},
                                   {3, 5, false, false}, {5, 2, true, false}, {5, 3, false, false},
                                   {5, 4, false, false}, {7, 2, true, false}, {7, 3, false, false}};
  std::printf("%2s %2s %20s %10s %11s %11s %12s %10s %9s\n", "p", "n", "parameterisations", "fast s",
              "closest1 s", "closest64 s", "reference s", "ratio", "F_max");
  for (const Size& size : sizes) {
    const StateVector state = random_state(size.n, size.p, 1000 * size.p + size.n);
    const auto [fast_seconds, fast] = timed([&] { return corvex::max_stabilizer_fidelity(state, size.n, size.p); });
    const auto [one_seconds, one] =
        timed([&] { return corvex::closest_stabilizer_states(state, size.n, size.p, 1); });
    const auto [many_seconds, many] =
        timed([&] { return corvex::closest_stabilizer_states(state, size.n, size.p, 64); });
    std::printf("%2d %2d %20lld %10.4f %11.4f %11.4f", size.p, size.n, static_cast<long long>(fast.total_states),
                fast_seconds, one_seconds, many_seconds);
    if (one.states.front().overlap != fast.f_max || many.states.front().overlap != fast.f_max) {
      std::printf("  closest states miss F_max");
    }
    if (size.reference || (full && size.reference_full)) {
      const auto [reference_seconds, reference] =
          timed([&] { return corvex::max_stabilizer_fidelity_reference(state, size.n, size.p); });
      double largest_gap = 0.0;
      for (std::size_t k = 0; k < fast.f_max_per_k.size(); ++k) {
        largest_gap = std::max(largest_gap, std::abs(fast.f_max_per_k[k] - reference.f_max_per_k[k]));
      }
      std::printf(" %12.4f %10.0f %9.6f%s\n", reference_seconds, reference_seconds / fast_seconds, fast.f_max,
                  largest_gap <= 1e-12 ? "" : "  per-k maxima differ");
    } else {
      std::printf(" %12s %10s %9.6f\n", "-", "-", fast.f_max);
    }
    std::fflush(stdout);
  }
  return 0;
}

/*
 * Lets Python run simulated annealing from a given starting basis. The entry checks the scalar
 * settings and the target's length before it copies anything, then copies the target and the basis
 * into C++ vectors. The annealing works on those copies with the interpreter lock released, and
 * takes it back for the signal check and the progress callback. The outcome returns as a plain
 * tuple, with the trace as a list of dicts.
 */
#include <stdexcept>

#include "core/annealing.hpp"
#include "module/basis_state_generator.hpp"
#include "module/conversions.hpp"

namespace corvex::module {

namespace {

// Builds Python objects, so the caller must hold the interpreter lock. Records keep their order,
// and an empty trace gives an empty list.
nb::list trace_to_list(const std::vector<TraceRecord>& trace) {
  nb::list records;
  for (const TraceRecord& record : trace) {
    nb::dict entry;
    entry["iteration"] = record.iteration;
    entry["temperature"] = record.temperature;
    entry["current_cost"] = record.current_cost;
    entry["best_cost"] = record.best_cost;
    entry["accepted"] = record.accepted;
    entry["move_type"] = record.move_type;
    nb::list k_values;
    for (int k : record.k_values) k_values.append(k);
    entry["k_values"] = k_values;
    records.append(entry);
  }
  return records;
}

nb::tuple run_sa_pauli_expansion_entry(const StateArray& target, int n_orig, int p_prime, int k_subset_size,
                                       const nb::list& initial_basis, double initial_temperature, double cooling_rate,
                                       int num_iterations_at_temp, double min_temperature, double rtol, double atol,
                                       double two_func_perturb_prob, double random_replace_prob,
                                       bool use_real_qubit_moves, double clifford_ratio, double early_exit_threshold,
                                       std::uint64_t seed, int num_chains, bool enable_tracing, int fixed_dimension,
                                       const nb::object& progress) {
  SAConfig config;
  config.initial_temperature = initial_temperature;
  config.cooling_rate = cooling_rate;
  config.num_iterations_at_temp = num_iterations_at_temp;
  config.min_temperature = min_temperature;
  config.rtol = rtol;
  config.atol = atol;
  config.two_func_perturb_prob = two_func_perturb_prob;
  config.random_replace_prob = random_replace_prob;
  config.use_real_qubit_moves = use_real_qubit_moves;
  config.clifford_ratio = clifford_ratio;
  config.fixed_dimension = fixed_dimension;
  config.early_exit_threshold = early_exit_threshold;
  config.num_chains = num_chains;
  config.enable_tracing = enable_tracing;

  // The core's checks, in the order Python callers see them: the problem's shape and
  // the number of chains before the schedule, then the sizes.
  validate_sa_problem(n_orig, p_prime, k_subset_size, fixed_dimension);
  if (num_chains <= 0) throw std::invalid_argument(kNumChainsMessage);
  validate_sa_settings(config);
  // The power comes back empty when it does not fit, so an oversized problem is refused instead of
  // being compared with a wrapped number. For p_prime 3 and n_orig 4 the target must hold 81
  // amplitudes.
  const auto length = checked_power(static_cast<std::uint64_t>(p_prime), n_orig);
  if (!length) throw std::invalid_argument("p_prime ** n_orig is too large.");
  if (target.shape(0) != *length) throw std::invalid_argument("target length must equal p_prime ** n_orig.");

  StateVector target_vector = ndarray_to_vector(target, "target");
  // Refuses a list of the wrong length before its entries are converted and copied.
  validate_sa_basis_size(nb::len(initial_basis), k_subset_size);
  std::vector<StateVector> basis = list_to_vectors(initial_basis, "initial_basis");
  // Converting the entries runs Python code, which may have changed the list.
  validate_sa_basis_size(basis.size(), k_subset_size);
  // Checks the copies, which Python code can no longer change.
  for (const StateVector& entry : basis) validate_sa_basis_entry(entry.size(), *length);

  const ProgressCallback report = python_progress(progress);
  // The lambda moves basis away, so it can run just once, and basis must not be read afterwards.
  SAResult result = translate_interrupt([&] {
    // Built inside the lambda so that an exception from here passes through translate_interrupt
    // too, and before the release, so the lock is still held.
    BasisStateGenerator generator = make_basis_state_generator(n_orig, p_prime, fixed_dimension);
    // The lock returns when this scope ends, also on an exception; the conversions below depend on
    // that.
    nb::gil_scoped_release release;
    return run_sa_pauli_expansion(config, target_vector, n_orig, p_prime, k_subset_size, std::move(basis), seed,
                                  std::move(generator), python_signal_check(), report);
  });

  nb::list basis_arrays;
  for (const StateVector& state : result.basis) basis_arrays.append(vector_to_ndarray(state));
  // Callers read the fields by position, so their order is part of the interface: subset size,
  // basis, coefficients, error, cost, trace. Inserting a field anywhere but at the end would shift
  // the later ones.
  return nb::make_tuple(result.k_subset_size, basis_arrays, vector_to_ndarray(result.coefficients), result.error,
                        result.cost, trace_to_list(result.trace));
}

}  // namespace

// The argument names follow the entry's parameter order, and neighbours of one type, such as rtol
// and atol, would swap silently if reordered here. The seed defaults to a constant, so repeated
// calls that omit it start from the same seed.
void register_run_sa_pauli_expansion(nb::module_& m) {
  m.def("run_sa_pauli_expansion", &run_sa_pauli_expansion_entry, nb::arg("target"), nb::arg("n_orig"),
        nb::arg("p_prime"), nb::arg("k_subset_size"), nb::arg("initial_basis"), nb::arg("initial_temperature") = 1.0,
        nb::arg("cooling_rate") = 0.99, nb::arg("num_iterations_at_temp") = 1000, nb::arg("min_temperature") = 1e-5,
        nb::arg("rtol") = 1e-5, nb::arg("atol") = 1e-8, nb::arg("two_func_perturb_prob") = 0.1,
        nb::arg("random_replace_prob") = 0.01, nb::arg("use_real_qubit_moves") = false,
        nb::arg("clifford_ratio") = 0.0, nb::arg("early_exit_threshold") = 1e-9, nb::arg("seed") = 42,
        nb::arg("num_chains") = 1, nb::arg("enable_tracing") = false, nb::arg("fixed_dimension") = -1, nb::arg("progress") = nb::none(),
        "Run SA with Pauli expansion moves (C++ accelerated).\n\n"
        "progress: as for max_stabilizer_fidelity, with the share of the proposals of the schedule made.");
}

}  // namespace corvex::module

#include <stdexcept>

#include "module/conversions.hpp"

namespace corvex::module {

StateVector ndarray_to_vector(const StateArray& array) {
  if (array.device_type() != nb::device::cpu::value) {
    throw std::invalid_argument("arrays must be in host (CPU) memory.");
  }
  const std::size_t length = array.shape(0);
  const std::int64_t stride = array.stride(0);
  const std::complex<double>* data = array.data();
  StateVector vector(length);
  for (std::size_t i = 0; i < length; ++i) vector[i] = data[static_cast<std::int64_t>(i) * stride];
  return vector;
}

nb::object vector_to_ndarray(const StateVector& vector) {
  const std::size_t length = vector.size();
  auto* buffer = new std::complex<double>[length]();
  std::copy(vector.begin(), vector.end(), buffer);
  nb::capsule owner(buffer, [](void* p) noexcept { delete[] static_cast<std::complex<double>*>(p); });
  return nb::ndarray<nb::numpy, std::complex<double>, nb::ndim<1>>(buffer, {length}, owner).cast();
}

std::vector<StateVector> list_to_vectors(const nb::list& list) {
  std::vector<StateVector> vectors;
  for (std::size_t i = 0; i < nb::len(list); ++i) {
    vectors.push_back(ndarray_to_vector(nb::cast<StateArray>(list[i], true)));
  }
  return vectors;
}

InterruptCheck python_signal_check() {
  return [] {
    nb::gil_scoped_acquire gil;
    return PyErr_CheckSignals() != 0;
  };
}

}  // namespace corvex::module

NB_MODULE(corvex_core, m) {
  using namespace corvex::module;
  m.doc() = "C++ accelerated corvex core library";
  register_run_sa_pauli_expansion(m);
  register_least_squares_solve(m);
  register_apply_random_pauli_string(m);
  register_max_stabilizer_fidelity(m);
  register_run_decomposition_search(m);
}

// The extension module: its definition, and the conversions every entry shares.
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "module/conversions.hpp"

namespace corvex::module {

// Makes an owned, contiguous copy, so callers may release the interpreter lock afterwards. The
// name is used only for the message about a non-finite amplitude.
StateVector ndarray_to_vector(const StateArray& array, const std::string& name) {
  if (array.device_type() != nb::device::cpu::value) {
    throw std::invalid_argument("arrays must be in host (CPU) memory.");
  }
  const std::size_t length = array.shape(0);
  // nanobind counts strides in elements and they may be negative: for a[::-1] the stride is -1,
  // here -16 bytes, and the data pointer stands at the last element. Hence the signed arithmetic.
  const auto stride_bytes = static_cast<std::ptrdiff_t>(array.stride(0)) * static_cast<std::ptrdiff_t>(sizeof(Complex));
  const auto* bytes = static_cast<const unsigned char*>(array.data_handle()) + array.byte_offset();
  StateVector vector(length);
  if (stride_bytes == sizeof(Complex)) {
    std::memcpy(vector.data(), bytes, length * sizeof(Complex));
  } else {
    for (std::size_t i = 0; i < length; ++i) {
      std::memcpy(&vector[i], bytes + static_cast<std::ptrdiff_t>(i) * stride_bytes, sizeof(Complex));
    }
  }
  // Checks the copy, not the array, so the values checked are the values used.
  require_finite_amplitudes(vector, name);
  return vector;
}

nb::object vector_to_ndarray(const StateVector& vector) {
  const std::size_t length = vector.size();
  auto* buffer = new std::complex<double>[length]();
  std::copy(vector.begin(), vector.end(), buffer);
  nb::capsule owner(buffer, [](void* p) noexcept { delete[] static_cast<std::complex<double>*>(p); });
  return nb::ndarray<nb::numpy, std::complex<double>, nb::ndim<1>>(buffer, {length}, owner).cast();
}

nb::int_ count_to_int(StateCount count) {
  const std::string digits = format_count(count);
  // Goes through decimal digits so that the count's width does not matter. The call returns a new
  // reference, which steal takes over without adding another.
  PyObject* value = PyLong_FromString(digits.c_str(), nullptr, 10);
  if (!value) throw nb::python_error();
  return nb::steal<nb::int_>(value);
}

nb::object doubles_to_ndarray(const std::vector<double>& values) {
  auto* buffer = new double[values.size()]();
  std::copy(values.begin(), values.end(), buffer);
  nb::capsule owner(buffer, [](void* p) noexcept { delete[] static_cast<double*>(p); });
  return nb::ndarray<nb::numpy, double, nb::ndim<1>>(buffer, {values.size()}, owner).cast();
}

nb::object rows_to_ndarray(std::unique_ptr<std::complex<double>[]> data, std::size_t rows, std::size_t columns) {
  std::complex<double>* buffer = data.get();
  // The capsule is made while data still owns the buffer: if making it throws, the buffer is freed
  // by data, and after release() by the capsule alone.
  nb::capsule owner(buffer, [](void* p) noexcept { delete[] static_cast<std::complex<double>*>(p); });
  data.release();  // the capsule owns it now
  return nb::ndarray<nb::numpy, std::complex<double>, nb::ndim<2>>(buffer, {rows, columns}, owner).cast();
}

std::vector<StateVector> list_to_vectors(const nb::list& list, const std::string& name) {
  std::vector<StateVector> vectors;
  for (std::size_t i = 0; i < nb::len(list); ++i) {
    // A strong reference: converting the element may run Python code (an array
    // export) that drops the list's own reference to it.
    const nb::object item = list[i];
    const std::string item_name = name + "[" + std::to_string(i) + "]";
    StateArray array;
    if (!nb::try_cast<StateArray>(item, array, true)) {
      // A failed conversion may leave a Python exception behind; that one is passed on, and the
      // TypeError below is only for elements that simply do not fit.
      if (PyErr_Occurred()) throw nb::python_error();
      throw nb::type_error((item_name + " must be a one-dimensional array of numbers, not " +
                            nb::type_name(item.type()).c_str() + ".")
                               .c_str());
    }
    vectors.push_back(ndarray_to_vector(array, item_name));
  }
  return vectors;
}

// Log lines go first: if Ctrl-C struck inside the log callable, hand_on has asked for the
// interrupt again, and the check right after raises it. True means that a handler raised, with its
// exception left set.
InterruptCheck python_signal_check() {
  return [] {
    nb::gil_scoped_acquire gil;
    deliver_log_lines();
    return PyErr_CheckSignals() != 0;
  };
}

ProgressCallback python_progress(const nb::object& callback) {
  if (callback.is_none()) return {};
  if (!PyCallable_Check(callback.ptr())) {
    throw nb::type_error(("progress must be callable or None, not " + std::string(nb::type_name(callback.type()).c_str()) +
                          ".")
                             .c_str());
  }
  // Holds a raw pointer, so copying the callback changes no reference count and needs no lock; in
  // return the callable must outlive it. A NaN for the seconds left reaches Python as None.
  return [function = callback.ptr()](double fraction, double seconds_left) {
    nb::gil_scoped_acquire gil;
    try {
      const nb::handle call(function);
      call(fraction, std::isnan(seconds_left) ? nb::none() : nb::cast(seconds_left));
    } catch (nb::python_error& error) {
      // Puts the callable's exception back as the thread's current error, then unwinds the C++
      // search with SearchInterrupted, which carries no message of its own.
      error.restore();
      throw SearchInterrupted();
    }
  };
}

}  // namespace corvex::module

// The name is part of the init function Python looks up on import, so it must equal the
// extension's file name.
NB_MODULE(corvex_core, m) {
  using namespace corvex::module;
  m.doc() = "C++ accelerated corvex core library";
  m.attr("__version__") = CORVEX_VERSION;
  register_run_sa_pauli_expansion(m);
  register_least_squares_solve(m);
  register_apply_random_pauli_string(m);
  register_max_stabilizer_fidelity(m);
  register_run_decomposition_search(m);
  register_closest_stabilizer_states(m);
  register_search_slice(m);
  register_runtime_probes(m);
  register_log_sink(m);
  register_chain_rules(m);
  register_extent_bound(m);
  register_state_norm(m);
  register_magic(m);
  register_largest_stabilizer_expectations(m);
}

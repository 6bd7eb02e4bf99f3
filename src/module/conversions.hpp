// Shared pieces of the extension module: the array type of every entry, the
// copies across the Python boundary, and the registration hook of each entry.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <complex>

#include "core/state_ops.hpp"

namespace corvex::module {

namespace nb = nanobind;

/// A one-dimensional complex128 array as it arrives from Python (any strides).
using StateArray = nb::ndarray<std::complex<double>, nb::ndim<1>>;

/// Copies `array` element by element (honouring its stride and offset) into a new
/// StateVector. Throws std::invalid_argument for an array that is not in host memory.
StateVector ndarray_to_vector(const StateArray& array);

/// A new, contiguous, writable NumPy complex128 array that owns a copy of `vector`.
nb::object vector_to_ndarray(const StateVector& vector);

/// Casts each element of `list` to StateArray (implicit conversion allowed) and
/// copies it; a failed cast propagates the pending Python error or nb::cast_error.
std::vector<StateVector> list_to_vectors(const nb::list& list);

/// An InterruptCheck that runs Python's pending signal handlers on the calling
/// thread (taking the interpreter lock if it was released) and reports whether one
/// raised, as Ctrl-C does with KeyboardInterrupt.
InterruptCheck python_signal_check();

/// Runs `search` (with the interpreter lock held on entry and exit) and turns its
/// SearchInterrupted into the Python exception the signal handler raised.
template <typename Search>
auto translate_interrupt(Search&& search) {
  try {
    return search();
  } catch (const SearchInterrupted&) {
    if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw nb::python_error();
  }
}

/// Registration of the module's functions, one per entry source.
void register_run_sa_pauli_expansion(nb::module_& m);
void register_least_squares_solve(nb::module_& m);
void register_apply_random_pauli_string(nb::module_& m);
void register_max_stabilizer_fidelity(nb::module_& m);
void register_run_decomposition_search(nb::module_& m);

}  // namespace corvex::module

// Shared pieces of the extension module: the array type of every entry, the
// copies across the Python boundary, and the registration hook of each entry.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>

#include <complex>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/base.hpp"
#include "core/exhaustive/stabilizer_parameters.hpp"
#include "core/runtime/interrupt.hpp"
#include "core/runtime/progress_meter.hpp"

namespace corvex::module {

namespace nb = nanobind;

using ComplexArray = nb::ndarray<const std::complex<double>, nb::ndim<1>>;

/// A one-dimensional complex128 array as it arrives from Python: any strides, any
/// alignment, read-only arrays included (the entries only read their inputs), and
/// any numeric dtype in either byte order (its caster below converts them).
struct StateArray : ComplexArray {
  StateArray() = default;
  explicit StateArray(const ComplexArray& array) : ComplexArray(array) {}
};

/// Copies `array` element by element (honouring its stride and offset, and reading
/// bytes, so that a misaligned array is read safely) into a new StateVector.
/// Throws std::invalid_argument for an array that is not in host memory, and
/// "NAME holds a non-finite amplitude (VALUE) at index I." for a NaN or infinite
/// real or imaginary part.
StateVector ndarray_to_vector(const StateArray& array, const std::string& name);

/// A new, contiguous, writable NumPy complex128 array that owns a copy of `vector`.
nb::object vector_to_ndarray(const StateVector& vector);

/// `count` as an exact Python int (counts go beyond 64 bits).
nb::int_ count_to_int(StateCount count);

/// A new NumPy float64 array holding a copy of `values`.
nb::object doubles_to_ndarray(const std::vector<double>& values);

/// A NumPy complex128 array of shape (rows, columns), C order, that takes
/// ownership of `data` (rows * columns entries).
nb::object rows_to_ndarray(std::unique_ptr<std::complex<double>[]> data, std::size_t rows, std::size_t columns);

/// Converts the elements NAME[0], NAME[1], ... of `list`, in order and reading its
/// length afresh at every step: each is cast to StateArray (implicit conversion
/// allowed) while a reference to it is held, then copied by ndarray_to_vector. An
/// element that is no one-dimensional numeric array raises the pending Python error,
/// or TypeError naming the element; a non-finite amplitude raises as
/// ndarray_to_vector does.
std::vector<StateVector> list_to_vectors(const nb::list& list, const std::string& name);

/// Hands the log lines queued for the Python sink (corvex_core._set_log_sink) to it,
/// in order; the caller holds the interpreter lock. A Python exception pending on
/// entry is pending again on exit. Throws nothing.
void deliver_log_lines() noexcept;

/// An InterruptCheck that, on the calling thread (taking the interpreter lock if it
/// was released), hands on the queued log lines (deliver_log_lines), then runs
/// Python's pending signal handlers and reports whether one raised, as Ctrl-C does
/// with KeyboardInterrupt.
InterruptCheck python_signal_check();

/// The ProgressCallback of an entry's `progress` argument: empty for None, else a
/// call of `callback(fraction, seconds_left)` (seconds_left None while unknown) with
/// the interpreter lock taken. When the call raises, its exception is left pending
/// and SearchInterrupted is thrown, so that the search joins its threads and
/// translate_interrupt raises it. `callback` must outlive the search (it is the
/// entry's argument). Raises TypeError when it is neither None nor callable.
ProgressCallback python_progress(const nb::object& callback);

/// The defaults of an entry's arguments, `nb::arg("name") = value, ...`, as a dict
/// name -> value in their order: the *_defaults() entries hand Python the values
/// the entry's signature was given.
template <typename... Arguments>
nb::dict argument_defaults(const std::tuple<Arguments...>& arguments) {
  nb::dict defaults;
  std::apply([&](const auto&... argument) { ((defaults[argument.name_] = argument.value), ...); }, arguments);
  return defaults;
}

/// Registers `name`, an entry without arguments that returns
/// argument_defaults(arguments()): the defaults of the entry `entry`, so that
/// Python reads them instead of restating them. `example` ends its docstring (a
/// doctest of the entry).
template <typename Arguments>
void def_argument_defaults(nb::module_& m, const char* name, const char* entry, Arguments arguments,
                           const std::string& example) {
  const std::string doc = std::string("The defaults of ") + entry +
                          "'s arguments.\n"
                          "\n"
                          "One home for them: the entry's signature and this dict come from the same values,\n"
                          "those of the core's settings where it has them.\n"
                          "\n"
                          "Arguments:\n"
                          "    None.\n"
                          "\n"
                          "Returns:\n"
                          "    dict: parameter name -> default, for every argument that has one, in the\n"
                          "    entry's order.\n"
                          "\n"
                          "Raises:\n"
                          "    Nothing.\n"
                          "\n"
                          "Example:\n" +
                          example;
  m.def(name, [arguments] { return argument_defaults(arguments()); }, doc.c_str());
}

/// Runs `search` (with the interpreter lock held on entry and exit) and turns its
/// SearchInterrupted into the Python exception the signal handler raised; the log
/// lines the search wrote are handed on before it returns or raises.
template <typename Search>
auto translate_interrupt(Search&& search) {
  struct DeliverOnExit {
    ~DeliverOnExit() { deliver_log_lines(); }
  } const deliver;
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
void register_closest_stabilizer_states(nb::module_& m);
void register_search_slice(nb::module_& m);
void register_runtime_probes(nb::module_& m);
void register_log_sink(nb::module_& m);
void register_chain_rules(nb::module_& m);
void register_extent_bound(nb::module_& m);
void register_largest_stabilizer_expectations(nb::module_& m);
void register_state_norm(nb::module_& m);
/// The magic area's entries (src/module/magic/register_magic.cpp).
void register_magic(nb::module_& m);

}  // namespace corvex::module

namespace nanobind::detail {

/// The array caster, and where it cannot read an array (a NumPy array in
/// non-native byte order, which neither DLPack nor the buffer protocol hands over),
/// NumPy's own conversion of it to native order first.
template <>
struct type_caster<corvex::module::StateArray> {
  using ArrayCaster = make_caster<corvex::module::ComplexArray>;
  NB_TYPE_CASTER(corvex::module::StateArray, ArrayCaster::Name)

  bool from_python(handle source, uint8_t flags, cleanup_list* cleanup) noexcept {
    ArrayCaster array;
    if (array.from_python(source, flags, cleanup)) {
      value = corvex::module::StateArray(array.value);
      return true;
    }
    if (!(flags & static_cast<uint8_t>(cast_flags::convert)) || !hasattr(source, "dtype")) return false;
    object native;
    try {
      const object dtype = source.attr("dtype");
      if (!hasattr(dtype, "byteorder") || cast<std::string>(dtype.attr("byteorder")) != ">") return false;
      native = source.attr("astype")(dtype.attr("newbyteorder")("="));
    } catch (...) {
      PyErr_Clear();
      return false;
    }
    if (!array.from_python(native, flags, cleanup)) return false;
    if (cleanup) cleanup->append(native.release().ptr());
    value = corvex::module::StateArray(array.value);
    return true;
  }
};

}  // namespace nanobind::detail

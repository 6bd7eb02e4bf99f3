// The core's log lines handed to a Python callable: corvex_core._set_log_sink. The
// core writes from any thread, with the interpreter lock held or not (the fidelity
// search keeps it while its workers write), so the lines wait in a queue until a
// thread that holds the lock hands them on: the thread of the search's caller, at
// its interrupt polls and when the entry returns.
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/runtime/log_sink.hpp"
#include "module/conversions.hpp"

namespace corvex::module {

namespace {

struct PythonLogLines {
  std::mutex mutex;
  std::deque<std::string> lines;  // guarded by the mutex
  // Guarded by the interpreter lock.
  nb::object callable;  // None: the default sink
  bool delivering = false;
};

// Never destroyed: it holds a Python object, which must not be released after the
// interpreter has ended.
PythonLogLines& python_log_lines() {
  static PythonLogLines* const state = new PythonLogLines{{}, {}, nb::none(), false};
  return *state;
}

// The core's sink while a callable is installed: queues the lines, touching no
// Python object.
void queue_lines(std::string_view text) {
  PythonLogLines& state = python_log_lines();
  const std::lock_guard lock(state.mutex);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end;
    state.lines.emplace_back(text.substr(0, length));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

// Calls the callable with one line; a line it refuses by raising goes to standard
// error, and its exception to sys.unraisablehook. A Ctrl-C that arrives while the
// callable runs raises KeyboardInterrupt inside it: that one is not the callable's
// to lose, so the interrupt is asked for again and the poll that follows raises it.
void hand_on(const nb::object& callable, const std::string& line) {
  if (callable.is_none()) {
    write_standard_error(line + "\n");
    return;
  }
  try {
    PyObject* text = PyUnicode_DecodeUTF8(line.data(), static_cast<Py_ssize_t>(line.size()), "replace");
    if (!text) throw nb::python_error();
    callable(nb::steal<nb::str>(text));
  } catch (nb::python_error& error) {
    if (error.matches(PyExc_KeyboardInterrupt)) {
      PyErr_SetInterrupt();
    } else {
      error.discard_as_unraisable(callable);
    }
    write_standard_error(line + "\n");
  }
}

void set_log_sink_entry(const nb::object& sink) {
  if (!sink.is_none() && !PyCallable_Check(sink.ptr())) {
    throw nb::type_error(
        ("sink must be callable or None, not " + std::string(nb::type_name(sink.type()).c_str()) + ".").c_str());
  }
  PythonLogLines& state = python_log_lines();
  deliver_log_lines();  // to the sink they were written for
  state.callable = sink;
  LogSink replaced;
  {
    // A worker may be writing a line: the core's sink lock is never waited for
    // with the interpreter lock held.
    nb::gil_scoped_release release;
    replaced = replace_log_sink(sink.is_none() ? LogSink{} : LogSink{queue_lines});
  }
  deliver_log_lines();  // lines queued meanwhile
}

}  // namespace

void deliver_log_lines() noexcept {
  PythonLogLines& state = python_log_lines();
  // A callable that lets another thread run, or calls a search itself, finds the
  // lines being handed on already: they stay in order.
  if (state.delivering) return;
  state.delivering = true;
  const nb::error_scope pending;  // an exception on its way out stays as it is
  for (;;) {
    std::string line;
    {
      const std::lock_guard lock(state.mutex);
      if (state.lines.empty()) break;
      line = std::move(state.lines.front());
      state.lines.pop_front();
    }
    hand_on(state.callable, line);
  }
  state.delivering = false;
}

void register_log_sink(nb::module_& m) {
  m.def("_set_log_sink", &set_log_sink_entry, nb::arg("sink").none(),
        "Sends the module's log lines to sink instead of standard error.\n"
        "\n"
        "Every line the searches write (the lines verbose runs write to standard error) is\n"
        "passed to sink, in order, as a str without its line break. sink is called with the\n"
        "interpreter lock held, on the thread that called the search: at its interrupt polls\n"
        "(about every 0.1 s) and before the search returns or raises, never on a worker\n"
        "thread. A line on which sink raises is written to standard error instead, and the\n"
        "exception goes to sys.unraisablehook; the search goes on. A KeyboardInterrupt\n"
        "raised in sink (Ctrl-C while it runs) still stops the search.\n"
        "\n"
        "Arguments:\n"
        "    sink: called as sink(line) for each line, or None for standard error again.\n"
        "\n"
        "Returns:\n"
        "    None.\n"
        "\n"
        "Raises:\n"
        "    TypeError: sink neither callable nor None.\n"
        "\n"
        "Example:\n"
        "    >>> lines = []\n"
        "    >>> corvex_core._set_log_sink(lines.append)\n"
        "    >>> _ = corvex_core.max_stabilizer_fidelity(corvex.t_state(1), 1, 2, threads=1)\n"
        "    >>> corvex_core._set_log_sink(None)\n"
        "    >>> lines[0]\n"
        "    'Exhaustive stabilizer fidelity search (n=1, d=2, threads=1)'");
}

}  // namespace corvex::module

// The one way out of the core for log lines: the sink, its lock and its default.
#include "core/runtime/log_sink.hpp"

#include <iostream>
#include <mutex>
#include <utility>

namespace corvex {

namespace {

struct LogState {
  // Recursive: a sink may log itself (through a search it runs, say) without
  // waiting for itself.
  std::recursive_mutex mutex;
  LogSink sink;
};

// Never destroyed: a thread may still write while the program exits.
LogState& log_state() {
  static LogState* const state = new LogState;
  return *state;
}

}  // namespace

void write_standard_error(std::string_view text) { std::cerr << text; }

void write_log(std::string_view text) noexcept {
  LogState& state = log_state();
  const std::lock_guard lock(state.mutex);
  try {
    if (state.sink) {
      state.sink(text);
      return;
    }
  } catch (...) {
  }
  try {
    write_standard_error(text);
  } catch (...) {
  }
}

LogSink replace_log_sink(LogSink sink) {
  LogState& state = log_state();
  const std::lock_guard lock(state.mutex);
  std::swap(state.sink, sink);
  return sink;
}

}  // namespace corvex

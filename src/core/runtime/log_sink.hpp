// The one way out of the core for log lines: every writer hands complete lines to
// one sink, standard error by default, which a program (the module) may replace.
#pragma once

#include <functional>
#include <sstream>
#include <string_view>

namespace corvex {

/// Receives text made of complete lines, each ending in '\n' (one line, or a block
/// of them). Called by one thread at a time.
using LogSink = std::function<void(std::string_view text)>;

/// Hands `text` (complete lines) to the current sink, one call at a time, so that
/// lines of different threads never interleave. When the sink throws, the text goes
/// to write_standard_error instead and the exception is dropped: a log line must not
/// end a search. A sink must not replace the sink. Throws nothing.
void write_log(std::string_view text) noexcept;

/// Installs `sink` for every later write_log; an empty one restores the default,
/// write_standard_error. Waits for a write in progress.
/// Args: sink, the new sink.
/// Returns: the sink it replaces (empty for the default), so that the caller decides
/// where it is destroyed (the module: with the interpreter lock held).
LogSink replace_log_sink(LogSink sink);

/// The default sink: `text` to std::cerr in one insertion, so that it reaches file
/// descriptor 2 in one write (unless a program has redirected std::cerr).
/// Args: text. Throws nothing of its own.
void write_standard_error(std::string_view text);

/// Writes the parts, each streamed as std::ostream streams it (manipulators
/// included), as one line.
/// Args: parts. Throws what streaming them throws.
template <typename... Parts>
void log_line(const Parts&... parts) {
  std::ostringstream line;
  (line << ... << parts);
  line << '\n';
  write_log(line.view());
}

}  // namespace corvex

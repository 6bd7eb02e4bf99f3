// Stopping a long search early: the check it polls, how often, and what it throws.
#pragma once

#include <functional>
#include <stdexcept>

namespace corvex {

/// Asked by a long search, only from the thread that called it and about every
/// kInterruptPollMilliseconds, whether to stop early. An empty check never stops.
using InterruptCheck = std::function<bool()>;
inline constexpr int kInterruptPollMilliseconds = 100;

/// Thrown by a search that stopped because its InterruptCheck asked it to, once
/// every thread the search started has ended.
struct SearchInterrupted : std::runtime_error {
  SearchInterrupted() : std::runtime_error("search interrupted") {}
};

/// Throws SearchInterrupted when `interrupted` asks to stop.
inline void stop_if_interrupted(const InterruptCheck& interrupted) {
  if (interrupted && interrupted()) throw SearchInterrupted();
}

}  // namespace corvex

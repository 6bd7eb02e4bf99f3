// Tests of the log sink: a sink receives exactly the lines the default writes, whole
// and in order per thread; replacing it hands back the one it replaces; a sink
// that throws loses no line.
#include "core/runtime/log_sink.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <iomanip>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/decomposition/annealing_driver.hpp"
#include "core/runtime/worker_pool.hpp"
#include "module/decomposition/basis_state_generator.hpp"
#include "test_support.hpp"

namespace corvex {
namespace {

using test_support::CerrCapture;
using test_support::random_state;
using test_support::short_annealing;

// Captures log output in two ways, through a sink that stores each text with the id of the thread
// that delivered it and through CerrCapture for standard error, and compares the two. The
// installed sink is shared by all threads, so a test that replaces it has to put the former one
// back. RecordingSink does this by scope: it swaps itself in on construction and swaps the old
// sink back on destruction. Recorded calls are read after the logging work has finished.
struct Call {
  std::thread::id thread;
  std::string text;
};

// Installs a sink that records every call for the lifetime of the object.
class RecordingSink {
 public:
  RecordingSink() {
    // The text arrives as a view, so it is copied into a string that can outlive the call.
    previous_ = replace_log_sink([this](std::string_view text) { calls_.push_back({std::this_thread::get_id(), std::string(text)}); });
  }
  // The installed lambda holds this object's address, and a copy would restore previous_ a second
  // time, so copying is ruled out.
  RecordingSink(const RecordingSink&) = delete;
  RecordingSink& operator=(const RecordingSink&) = delete;
  // The destructor body runs before the members are destroyed, so the recording lambda is
  // uninstalled while calls_ still exists.
  ~RecordingSink() { replace_log_sink(std::move(previous_)); }
  const std::vector<Call>& calls() const { return calls_; }

 private:
  std::vector<Call> calls_;  // guarded by the sink's own lock
  // Empty when the default was in effect; handing the empty sink back restores that default.
  LogSink previous_;
};

// All inputs are fixed because the caller compares the text of two separate runs for equality.
void run_chains() {
  SAConfig config = short_annealing(3, 300);
  config.threads = 2;
  run_sa_pauli_expansion(config, random_state(3, 2, 4), 3, 2, 2, {}, 5, module::make_basis_state_generator(3, 2, -1));
}

TEST(LogSink, ReceivesTheLinesTheDefaultWritesEachWhole) {
  std::string written;
  {
    const CerrCapture capture;
    run_chains();
    written = capture.text();
  }
  std::string received;
  {
    // Standard error is captured here as well, to show that nothing reaches it while a sink is
    // installed.
    const CerrCapture capture;
    const RecordingSink sink;
    run_chains();
    EXPECT_EQ(capture.text(), "");
    for (const Call& call : sink.calls()) {
      // An empty text would pass the next check, since find returns npos and size() - 1 wraps
      // round to the same value.
      ASSERT_FALSE(call.text.empty());
      // The first newline must be the last character, so a call carries exactly one line: "ab\n"
      // gives 2 on both sides.
      EXPECT_EQ(call.text.find('\n'), call.text.size() - 1) << call.text;
      received += call.text;
    }
  }
  // These two searches keep the final equality from passing on two empty strings.
  EXPECT_NE(written.find("Launching 3 parallel SA chains for k=2...\n"), std::string::npos);
  EXPECT_NE(written.find("  Chain 2 finished: cost="), std::string::npos);
  EXPECT_EQ(received, written);
}

TEST(LogSink, LinesOfManyThreadsArriveWholeAndInOrderPerThread) {
  constexpr int kThreads = 6;
  constexpr int kLines = 300;
  const RecordingSink sink;
  {
    WorkerPool writers;
    writers.start(kThreads, [](int writer) {
      for (int line = 0; line < kLines; ++line) {
        log_line("writer ", writer, " line ", std::setw(4), line, " of a line long enough to be cut if it could be");
      }
    });
    // Joining the writers ends all logging before the calls are read without a lock.
    writers.join();
  }
  ASSERT_EQ(sink.calls().size(), static_cast<std::size_t>(kThreads * kLines));
  std::map<std::thread::id, int> writer_of;
  std::map<int, int> next_line;
  for (const Call& call : sink.calls()) {
    int writer = -1, line = -1;
    ASSERT_EQ(std::sscanf(call.text.c_str(), "writer %d line %d", &writer, &line), 2) << call.text;
    std::ostringstream expected;
    expected << "writer " << writer << " line " << std::setw(4) << line
             << " of a line long enough to be cut if it could be\n";
    EXPECT_EQ(call.text, expected.str());
    // emplace keeps the first writer number seen for a thread, so a later line with another number
    // from that thread fails.
    const auto [known, fresh] = writer_of.emplace(call.thread, writer);
    EXPECT_EQ(known->second, writer);
    EXPECT_EQ(line, next_line[writer]++);
  }
  for (int writer = 0; writer < kThreads; ++writer) EXPECT_EQ(next_line[writer], kLines);
}

TEST(LogSink, ReplacingHandsBackTheSinkReplacedAndEmptyRestoresTheDefault) {
  std::vector<std::string> first;
  const CerrCapture capture;
  EXPECT_FALSE(replace_log_sink([&](std::string_view text) { first.emplace_back(text); }));
  log_line("to the first sink");
  LogSink previous = replace_log_sink({});
  ASSERT_TRUE(previous);
  // A direct call bypasses log_line, which adds the newline, so the text brings its own.
  previous("called by its new owner\n");
  log_line("to standard error ", 42);
  EXPECT_EQ(first, (std::vector<std::string>{"to the first sink\n", "called by its new owner\n"}));
  EXPECT_EQ(capture.text(), "to standard error 42\n");
}

TEST(LogSink, TheTextOfASinkThatThrowsGoesToStandardError) {
  const CerrCapture capture;
  LogSink previous = replace_log_sink([](std::string_view) { throw std::runtime_error("sink failed"); });
  EXPECT_NO_THROW(log_line("kept ", 1));
  // The throwing sink is removed before the check, so that it does not stay installed for later
  // tests.
  replace_log_sink(std::move(previous));
  EXPECT_EQ(capture.text(), "kept 1\n");
}

}  // namespace
}  // namespace corvex

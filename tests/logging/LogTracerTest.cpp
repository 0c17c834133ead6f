/*
 * Tests LogTracer as a sink placed between the logger and the file sink. Trace entries are held
 * back in a ring, while info and above pass through. An entry at warning level or above is passed
 * on first, then followed by every held entry, oldest first, between begin and end markers, after
 * which the ring is empty. Only the last 512 held entries survive a replay.
 */
#include "logging/LogTracer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CaptureSinks.h"
#include "logging/Logger.h"

using namespace TessaLogger;

namespace {
// The sink tree of the program with capturing ends: the logger feeds the
// console (info and above) and the tracer, which feeds the file (trace and up).
struct Tree {
  Tree() {
    // The tracer gets its file sink before the logger gets the tracer, so the tree is complete
    // before logging is enabled.
    tracer->addSink(file);
    logger.addSink(console);
    logger.addSink(tracer);
    logger.setEnabled(true);
  }
  std::shared_ptr<CaptureSink> console = std::make_shared<CaptureSink>(kInfo);
  std::shared_ptr<LogTracer> tracer = std::make_shared<LogTracer>(kDebug);
  std::shared_ptr<CaptureSink> file = std::make_shared<CaptureSink>(kTrace);
  Logger logger;
};

// The level name and text of a line, without its time.
std::string tail(const std::string& line) { return line.substr(24); }
}  // namespace

TEST(LogTracer, TraceBeforeInfoStaysInTheRing) {
  Tree tree;
  tree.logger.log(kTrace, "trace line");
  tree.logger.log(kInfo, "info line");
  tree.logger.log(kDebug, "debug line");
  // Stopping first means every queued entry has been delivered before the lines are read.
  tree.logger.stop();
  const auto file = tree.file->takeLines();
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(tail(file[0]), "    info: info line\n");
  ASSERT_EQ(tree.console->takeLines().size(), 1u);
  // Only the trace line is held; the debug line is neither held nor passed to the file.
  EXPECT_EQ(tree.tracer->heldCount(), 1);
}

TEST(LogTracer, WarningReplaysTheTraceBetweenMarkers) {
  Tree tree;
  tree.logger.log(kTrace, "what led up to it");
  // The sleep makes the held trace's millisecond timestamp differ from the replay's.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  tree.logger.log(kWarning, "Failed to stop portaudio stream: {}", "busy");
  tree.logger.log(kDebug, "debug line");
  tree.logger.stop();
  const auto file = tree.file->takeLines();
  ASSERT_EQ(file.size(), 4u);
  EXPECT_EQ(tail(file[0]), " warning: Failed to stop portaudio stream: busy\n");
  EXPECT_EQ(tail(file[1]), "--------Trace: \n");
  EXPECT_EQ(tail(file[2]), "   trace: what led up to it\n");
  EXPECT_EQ(tail(file[3]), "--------End trace: \n");
  // The first 23 characters are the timestamp; the held entry keeps a time earlier than the begin
  // marker's.
  EXPECT_LT(file[2].substr(0, 23), file[1].substr(0, 23));  // the trace keeps its own, earlier time
  const auto console = tree.console->takeLines();
  ASSERT_EQ(console.size(), 1u);
  EXPECT_EQ(tail(console[0]), " warning: Failed to stop portaudio stream: busy\n");
  EXPECT_EQ(tree.tracer->heldCount(), 0);
}

TEST(LogTracer, ReplayHoldsTheLast512OldestFirst) {
  LogTracer tracer(kDebug);
  // Set to take entries, so levels can be checked, not just text.
  auto file = std::make_shared<CaptureSink>(kTrace, false);
  tracer.addSink(file);
  for (int i = 0; i < 600; ++i) {
    // Called directly, with no logger thread, so each call has finished delivering on return.
    tracer.writeEntry(LogEntry::make(kTrace, ("trace " + std::to_string(i) + "\n").c_str()));
  }
  EXPECT_EQ(file->count(), 0u);
  tracer.writeEntry(LogEntry::make(kError, "error\n"));
  const auto entries = file->takeEntries();
  // The error entry, the begin marker, 512 held entries and the end marker.
  ASSERT_EQ(entries.size(), 1u + 1u + 512u + 1u);
  EXPECT_EQ(entries[0].level, kError);
  EXPECT_EQ(entries[1].level, kTraceBegin);
  // 600 held with room for 512 drops the first 88 (600 - 512), so the replay starts at trace 88.
  for (int i = 0; i < 512; ++i) EXPECT_EQ(std::string(entries[2 + i].text), "trace " + std::to_string(88 + i) + "\n");
  EXPECT_EQ(entries.back().level, kTraceEnd);

  // The ring was emptied by the first replay, so only this one entry arrives.
  tracer.writeEntry(LogEntry::make(kCritical, "again\n"));  // nothing held: no second replay
  EXPECT_EQ(file->count(), entries.size() + 1);
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/diagnostics/diagnostic_event.h"
#include "engine/diagnostics/diagnostic_snapshot.h"
#include "runtime/bytes.h"
#include "runtime/engine_queue.h"
#include "runtime/json.h"
#include "runtime/uuid.h"

namespace quandrel {

// Appends diagnostics records to a rotating pair of JSON-lines files in one
// folder: "current.jsonl" takes every new line; when a line would take it
// past kRotationBytes it becomes "previous.jsonl" (replacing the older one)
// and a new "current.jsonl" starts. The folder is created 0700, the files
// 0600, and every file is opened without following a link. A record always
// starts a line of its own: a last line torn by a crash is ended first.
//
// `append` encodes and admits the line on the caller's thread and never waits
// for the disk; the file work runs on the writer's own queue, one line after
// the other in append order. Nothing is reported back: a line that does not
// encode, exceeds kMaximumLineBytes, finds the waiting budget full, or whose
// file work fails is simply missing from the log.
//
// The records hold codes, counts, timings and identifiers only; callers put
// no key codes, typed text, PINs or keys into snapshots or events.
class DiagnosticWriter {
public:
  static constexpr std::string_view kQueueLabel = "com.brightwerks.Quandrel.diagnostics";
  static constexpr std::string_view kCurrentName = "current.jsonl";
  static constexpr std::string_view kPreviousName = "previous.jsonl";
  // The longest line, in bytes before its line feed.
  static constexpr std::size_t kMaximumLineBytes = 16384;
  // "current.jsonl" never grows past this by a line that rotation could avoid.
  static constexpr std::int64_t kRotationBytes = 524288;
  // Lines and encoded bytes that may wait for the queue at once.
  static constexpr std::int64_t kMaximumWaitingLines = 64;
  static constexpr std::int64_t kMaximumWaitingBytes = 262144;

  // One log line before encoding.
  // JSON: {"recorded", "peer", "remote", "snapshot", "events"}, all written.
  struct Record {
    // Wall-clock seconds since 1970 when the line was handed to the writer.
    double recorded = 0;
    // The peer the line is about.
    Uuid peer;
    // True for a report received from `peer`, false for this machine's own view.
    bool remote = false;
    DiagnosticSnapshot snapshot;
    std::vector<DiagnosticEvent> events;

    json::Json toJson() const;
    friend bool operator==(const Record&, const Record&) = default;
  };

  // Stores the folder; creates no file or folder. File work runs on `queue`
  // (labelled kQueueLabel in the program); `wallClock` stamps `recorded`.
  DiagnosticWriter(std::filesystem::path directory, std::unique_ptr<EngineQueue> queue,
                   std::function<double()> wallClock = wallClockSecondsSince1970);
  // Lines still waiting are dropped with the queue.
  ~DiagnosticWriter();
  DiagnosticWriter(const DiagnosticWriter&) = delete;
  DiagnosticWriter& operator=(const DiagnosticWriter&) = delete;

  // Encodes one line now and writes it later on the queue. Any thread.
  void append(const Uuid& peer, bool remote, const DiagnosticSnapshot& snapshot,
              const std::vector<DiagnosticEvent>& events);

  const std::filesystem::path& directory() const { return directory_; }

private:
  struct Waiting;

  bool admit(std::int64_t bytes);
  // On the queue.
  static void write(const std::filesystem::path& directory, const Bytes& line);

  std::filesystem::path directory_;
  std::function<double()> wallClock_;
  std::shared_ptr<Waiting> waiting_;
  std::unique_ptr<EngineQueue> queue_;
};

}  // namespace quandrel

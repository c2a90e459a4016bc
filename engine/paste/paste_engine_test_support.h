#pragma once

// Runs paste engines on a test's own loop: every engine queue, the main
// queue and the message pipe post to one drainable queue that the test
// drains on its own thread, on a manual clock. Streams run on real worker
// threads and hop onto that loop, so tests that stream pump the loop until
// what they wait for has happened (never a sleep; a bound only turns a hang
// into a failure).

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/diagnostics/diagnostic_recorder.h"
#include "engine/paste/demand_file_transfer.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "runtime/serial_queue.h"
#include "runtime/testing/manual_engine_queue.h"

namespace quandrel::testing {

// One message that left an engine.
struct SentMessage {
  Uuid to;
  WireMessage message;
};

// The loop, the clock and what the engines report.
class PasteLoop {
public:
  PasteLoop() { recorder.setEnabled(true); }

  std::unique_ptr<EngineQueue> engineQueue() { return std::make_unique<ManualEngineQueue>(loop, clock, idle); }

  // Drains the loop until `done` holds; fails after 20 s without it.
  bool pumpUntil(const std::function<bool()>& done) {
    for (int rounds = 0; !done(); ++rounds) {
      if (!loop.waitAndDrain(0.05) && rounds > 400) {
        ADD_FAILURE() << "the loop went quiet before the awaited state";
        return false;
      }
    }
    loop.drain();
    return true;
  }
  void drain() { loop.drain(); }
  // Moves the clock and runs what fell due, then drains.
  void advance(double seconds) {
    clock.advance(seconds);
    loop.drain();
  }
  // The diagnostic events of `code` recorded so far (kept for later calls).
  std::vector<DiagnosticRecorder::Entry> events(DiagnosticCode code) {
    auto drained = recorder.drain();
    kept_.insert(kept_.end(), drained.begin(), drained.end());
    std::vector<DiagnosticRecorder::Entry> found;
    for (const auto& entry : kept_)
      if (entry.event.code == code) found.push_back(entry);
    return found;
  }

  DrainableMainQueue loop;
  ManualScheduler clock{1000};
  SerialQueue idle{"paste-test-idle"};
  DiagnosticRecorder recorder;

private:
  std::vector<DiagnosticRecorder::Entry> kept_;
};

// What one engine reported on the main queue.
struct PasteReports {
  std::vector<std::pair<Uuid, std::optional<DemandFileTransfer::Offer>>> offers;
  std::vector<FileTransferProgress> progress;
  std::vector<std::pair<Uuid, std::vector<std::string>>> completions;

  void attach(DemandFileTransfer& engine) {
    engine.onOffer = [this](const Uuid& peer, const std::optional<DemandFileTransfer::Offer>& offer) {
      offers.emplace_back(peer, offer);
    };
    engine.onProgress = [this](const FileTransferProgress& event) { progress.push_back(event); };
    engine.onComplete = [this](const Uuid& peer, const std::vector<std::string>& items) {
      completions.emplace_back(peer, items);
    };
  }
  std::optional<FileTransferProgress> last() const {
    if (progress.empty()) return std::nullopt;
    return progress.back();
  }
  bool finished() const { return !progress.empty() && FileTransferProgress::isFinal(progress.back().phase); }
};

// The permission answers the file coordinator would give: file transfer
// allowed per peer, and each connected peer's current epoch.
struct PastePermissions {
  std::mutex mutex;
  std::map<Uuid, Uuid> epochs;
  std::map<Uuid, bool> fileAllowed;

  DemandFileTransfer::Allowed allowed() {
    return [this](const Uuid& peer, const std::optional<Uuid>& epoch) {
      std::lock_guard lock(mutex);
      const auto current = epochs.find(peer);
      return fileAllowed[peer] && epoch && current != epochs.end() && current->second == *epoch;
    };
  }
  DemandFileTransfer::CanSend canSend() {
    return [this](const Uuid& peer) {
      std::lock_guard lock(mutex);
      return epochs.contains(peer);
    };
  }
  void connect(const Uuid& peer, const Uuid& epoch) {
    std::lock_guard lock(mutex);
    epochs[peer] = epoch;
    fileAllowed[peer] = true;
  }
};

// A record of every message sent, safe from any thread.
class SentLog {
public:
  void add(const Uuid& to, const WireMessage& message) {
    std::lock_guard lock(mutex_);
    sent_.push_back(SentMessage{to, message});
  }
  std::vector<SentMessage> all() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  std::vector<SentMessage> ofKind(std::string_view kind) const {
    std::vector<SentMessage> found;
    for (const auto& m : all())
      if (m.message.kind == kind) found.push_back(m);
    return found;
  }
  std::size_t count(std::string_view kind) const { return ofKind(kind).size(); }
  std::vector<std::string> kinds() const {
    std::vector<std::string> found;
    for (const auto& m : all()) found.push_back(m.message.kind);
    return found;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    sent_.clear();
  }

private:
  mutable std::mutex mutex_;
  std::vector<SentMessage> sent_;
};

}  // namespace quandrel::testing

#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/diagnostics/diagnostic_code.h"
#include "engine/diagnostics/diagnostic_event.h"
#include "runtime/uuid.h"

namespace quandrel {

// The store of coded diagnostic events. The program makes one and hands it
// to every engine that records. While disabled (the
// initial state) it keeps nothing; while enabled it keeps the newest
// `kCapacity` events, each with the peer it concerns, oldest first.
//
// Every member is safe to call from any thread; all state sits behind one
// mutex. The event time is taken under that mutex, so kept events are in time
// order.
class DiagnosticRecorder {
public:
  static constexpr std::size_t kCapacity = 256;

  struct Entry {
    Uuid peer;
    DiagnosticEvent event;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // Disabled and empty. It must outlive every engine it is handed to.
  DiagnosticRecorder() = default;
  DiagnosticRecorder(const DiagnosticRecorder&) = delete;
  DiagnosticRecorder& operator=(const DiagnosticRecorder&) = delete;

  // Keeps one event for `peer` when enabled, stamped with the wall clock and
  // its value clamped into DiagnosticEvent's reportable range;
  // when the store is full the oldest event is dropped first. While disabled
  // this costs one lock and one flag test and allocates nothing.
  void record(DiagnosticCode code, const Uuid& peer, std::uint16_t lane, std::int64_t value,
              std::optional<Uuid> transfer = std::nullopt);

  // Switches keeping on or off. Either way the kept events are discarded;
  // switching off also releases the storage.
  void setEnabled(bool enabled);
  bool isEnabled() const;

  // Every kept event, oldest first; the store is left empty (and stays
  // enabled or disabled as it was).
  std::vector<Entry> drain();

private:
  void clearLocked();

  mutable std::mutex mutex_;
  bool enabled_ = false;
  // A ring: until full, entries are appended; once full, `head_` indexes the
  // oldest entry, which the next record overwrites.
  std::vector<Entry> entries_;
  std::size_t head_ = 0;
};

}  // namespace quandrel

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/callback_gate.h"
#include "platform/pasteboard.h"
#include "runtime/executor.h"

namespace quandrel::platform {

// The change watches of one pasteboard backend, for the backends that hear
// changes: `add` makes a Watch whose callback goes through a gate of its
// own to the executor it names, `notify` posts one call to every watch.
// The Watch contract of pasteboard.h holds for what `add` returns.
//
// Threads: every member may be called from any thread, also with the
// backend's own locks held (`notify` only posts). Watches may outlive this
// object; they then hear nothing more.
class PasteboardWatchers {
public:
  PasteboardWatchers() = default;
  PasteboardWatchers(const PasteboardWatchers&) = delete;
  PasteboardWatchers& operator=(const PasteboardWatchers&) = delete;

  std::unique_ptr<Pasteboard::Watch> add(Executor& queue, std::function<void()> changed);
  void notify() const;
  // How many watches are running (for tests).
  std::size_t count() const;

private:
  struct Entry {
    CallbackGate gate;
    std::function<void()> changed;
  };
  struct Table {
    mutable std::mutex mutex;
    std::uint64_t next = 0;
    std::map<std::uint64_t, Entry> entries;
  };
  class WatchHandle;

  std::shared_ptr<Table> table_ = std::make_shared<Table>();
};

}  // namespace quandrel::platform

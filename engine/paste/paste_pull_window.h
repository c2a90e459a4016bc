#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "engine/paste/paste_decision_window.h"
#include "engine/paste/paste_message.h"
#include "engine/paste/skipped_folders.h"
#include "runtime/uuid.h"

namespace quandrel {

// The pasting side of a pull whose offering side runs ahead of the
// decisions (entries of version 3, see PasteDecisionWindow): which announced
// items were skipped, so that an entry inside a skipped folder is answered
// "skip" and the content of a skipped file dropped without touching the
// destination; and the messages that come while an entry waits for the
// person, held in their order until the person has chosen. What is held
// stays within the offering side's window (its entries, their content and
// one piece more, and their ends); more breaks the protocol.
//
// Not thread-safe: the engine's queue alone uses it.
class PastePullWindow {
public:
  // At most this many messages may be held: an entry, its one piece and its
  // end per entry, and the pieces of the window's content.
  static constexpr std::size_t kHeldMessages = 3 * PasteDecisionWindow::kEntries + 128;

  void skipFolder(std::vector<std::string> folder) { skippedFolders_.add(std::move(folder)); }
  void skipFile(const Uuid& entry) { skippedFile_ = entry; }
  bool inSkippedFolder(const std::vector<std::string>& path) const { return skippedFolders_.contain(path); }
  bool skippedFile(const Uuid& entry) const { return skippedFile_ == entry; }

  // Holds `message` behind the others; false (holding nothing) when that
  // would pass the window's bounds.
  bool hold(PasteMessage message);
  // The oldest message held, taken out.
  std::optional<PasteMessage> next();
  bool holding() const { return !held_.empty(); }

private:
  SkippedFolders skippedFolders_;
  std::optional<Uuid> skippedFile_;
  std::deque<PasteMessage> held_;
  std::size_t heldEntries_ = 0;
  std::uint64_t heldBytes_ = 0;
};

}  // namespace quandrel

#pragma once

namespace quandrel {

// The status lines the clipboard engine reports to the person. The
// program's text catalogue words them; the engine only says which one.
enum class ClipboardStatus {
  // A copy was to be sent to a peer that takes none of its kinds.
  sharingOff,
  // The copy is too large, or holds nothing a peer can take.
  unsupported,
  // A peer published this device's copy.
  shared,
  // A peer's copy was published here.
  received,
};

}  // namespace quandrel

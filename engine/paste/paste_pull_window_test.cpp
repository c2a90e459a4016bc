#include "engine/paste/paste_pull_window.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

PasteMessage piece(std::size_t bytes) {
  return PasteMessage::make(Uuid::random(), PasteMessage::Chunk{Uuid::random(), 0, Bytes(bytes, 1)});
}
PasteMessage entry() {
  return PasteMessage::make(
      Uuid::random(),
      PasteMessage::Entry{TransferEntry{Uuid::random(), {"a"}, TransferEntry::Kind::file, 0, {}, {}, {}}, false, true});
}

// What is held comes back in order; the bounds are the offering side's
// window: its content and one piece more, its entries, and the messages
// such a window sends.
TEST(PastePullWindowTest, HoldsInOrderWithinTheOfferingSidesWindow) {
  PastePullWindow window;
  const PasteMessage first = entry();
  const PasteMessage second = piece(10);
  ASSERT_TRUE(window.hold(first));
  ASSERT_TRUE(window.hold(second));
  EXPECT_EQ(window.next(), first);
  EXPECT_EQ(window.next(), second);
  EXPECT_FALSE(window.holding());
  EXPECT_EQ(window.next(), std::nullopt);

  std::size_t pieces = 0;
  while (window.hold(piece(PasteMessage::kMaximumChunkBytes))) ++pieces;
  EXPECT_EQ(pieces, PasteDecisionWindow::kBytes / PasteMessage::kMaximumChunkBytes + 1);
  while (window.next()) {
  }
  std::size_t entries = 0;
  while (window.hold(entry())) ++entries;
  EXPECT_EQ(entries, PasteDecisionWindow::kEntries);
  EXPECT_TRUE(window.hold(piece(1)));
  while (window.next()) {
  }
  std::size_t messages = 0;
  while (window.hold(piece(1))) ++messages;
  EXPECT_EQ(messages, PastePullWindow::kHeldMessages);
}

}  // namespace
}  // namespace quandrel

#include "app/qt/texts/handoff_texts.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/qt/texts/pointer_texts.h"

namespace quandrel {
namespace {

// Every status line of the timed hand-offs keeps the words the program has
// always shown (they are also the keys of the language tables).
TEST(HandoffTextsTest, EachStatusHasItsWords) {
  const std::vector<std::pair<HandoffStatus, std::string_view>> cases = {
      {HandoffStatus::invalidGeometry, "The other computer supplied invalid display geometry"},
      {HandoffStatus::timedHandoffActive,
       "Controlling the other computer \u2014 cross back or press Ctrl+Alt+Super+Escape"},
      {HandoffStatus::stoppedSafely, "Pointer handoff stopped safely"},
      {HandoffStatus::probeSent, "Safe cursor probe sent to the other computer"},
      {HandoffStatus::probeNotSent, "Safe cursor probe could not be sent"},
      {HandoffStatus::pointerCaptureFailed, "Pointer capture could not start"},
      {HandoffStatus::waitingForPeer, "Waiting for the other computer"},
  };
  for (const auto& [kind, words] : cases) EXPECT_EQ(text(PointerStatusLine(kind)).toStdString(), words);
  EXPECT_EQ(text(PointerStatusLine(UserText(HandoffStatus::edgeReady, {"right"}))).toStdString(),
            "Shared right edge is ready");
  EXPECT_EQ(text(PointerStatusLine(UserText(HandoffStatus::preparingEdge, {"left"}))).toStdString(),
            "Preparing the left shared edge\u2026");
}

}  // namespace
}  // namespace quandrel

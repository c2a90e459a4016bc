#include "app/qt/texts/clipboard_texts.h"

#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quandrel {
namespace {

// Every clipboard status line, the feature's and the engine's, keeps the
// words it has always shown.
TEST(ClipboardTextsTest, EachStatusHasItsWords) {
  using F = ClipboardFeatureStatus;
  using E = ClipboardStatus;
  const std::vector<std::pair<ClipboardStatusLine, std::string_view>> cases = {
      {F::stopped, "Clipboard sharing is stopped"},
      {F::ready, "Clipboard is ready between paired computers"},
      {F::nothingShared, "Clipboard sharing with the connected computers is off"},
      {F::reconnecting, "Waiting for the clipboard channel to reconnect"},
      {F::pasteFailed, "Clipboard paste failed. Control was released; try again."},
      {F::sending, "The next copied text, rich text or image will be shared"},
      {F::sendingOff, "Clipboard sending to this computer is off"},
      {F::receiving, "Ready to receive portable clipboard content"},
      {F::receivingOff, "Clipboard receiving from this computer is off"},
      {E::sharingOff, "Clipboard sharing to this computer is off"},
      {E::unsupported, "Clipboard content is too large or unsupported"},
      {E::shared, "Clipboard shared with the other computer"},
      {E::received, "Clipboard received from the other computer"},
  };
  for (const auto& [status, words] : cases) EXPECT_EQ(text(status).toStdString(), words);
}

}  // namespace
}  // namespace quandrel

#include "engine/clipboard/clipboard_message_intake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "engine/transport/device_certificate.h"
#include "engine/wire/wire_command.h"
#include "platform/pasteboard.h"

namespace quandrel {
namespace {

ClipboardTransferManifest manifest(std::size_t representations, std::size_t destinations) {
  std::vector<ClipboardRepresentationDescriptor> reps;
  for (std::size_t i = 0; i < representations; ++i)
    reps.push_back({Uuid::random(), 0, std::string(platform::pasteboard_type::kPlainText), 0, sha256Digest(Bytes{})});
  std::set<Uuid> to;
  for (std::size_t i = 0; i < destinations; ++i) to.insert(Uuid::random());
  return ClipboardTransferManifest(Uuid::random(), Uuid::random(), {ClipboardKind::text}, to, reps);
}

TEST(ClipboardMessageIntakeTest, TrimKeepsOnlyWhatEachClipboardKindUsesAndDropsOtherKinds) {
  WireMessage chunk(WireCommand::clipboardChunk, Uuid::random());
  chunk.transfer = Uuid::random();
  chunk.clipboardRepresentation = Uuid::random();
  chunk.offset = 7;
  chunk.data = Bytes{1, 2};
  chunk.clipboardManifest = manifest(1, 1);
  chunk.sequence = 9;
  const auto trimmed = ClipboardMessageIntake::trim(chunk);
  ASSERT_TRUE(trimmed);
  WireMessage expected(WireCommand::clipboardChunk, chunk.epoch);
  expected.transfer = chunk.transfer;
  expected.clipboardRepresentation = chunk.clipboardRepresentation;
  expected.offset = 7;
  expected.data = Bytes{1, 2};
  EXPECT_EQ(*trimmed, expected);

  WireMessage ready(WireCommand::clipboardReady);
  ready.transfer = Uuid::random();
  ready.data = Bytes(100, 1);
  EXPECT_FALSE(ClipboardMessageIntake::trim(ready)->data);
  EXPECT_FALSE(ClipboardMessageIntake::trim(WireMessage(WireCommand::fileChunk)));
}

TEST(ClipboardMessageIntakeTest, CostCountsDataRepresentationsAndDestinations) {
  WireMessage chunk(WireCommand::clipboardChunk);
  chunk.data = Bytes(65536, 0);
  EXPECT_EQ(ClipboardMessageIntake::cost(chunk), 66560);
  WireMessage offer(WireCommand::clipboardOffer);
  offer.clipboardManifest = manifest(96, 3);
  EXPECT_EQ(ClipboardMessageIntake::cost(offer), 50368);
  EXPECT_EQ(ClipboardMessageIntake::cost(WireMessage(WireCommand::clipboardCancel)), 1024);
}

TEST(ClipboardMessageIntakeTest, AFullBudgetBlocksUntilAShareReturnsAndStopWakesAndDrops) {
  ClipboardMessageIntake intake;
  std::vector<std::shared_ptr<ClipboardMessageIntake::Reservation>> held;
  for (int i = 0; i < 128; ++i) held.push_back(intake.reserve(1024));
  EXPECT_FALSE(intake.reserve(ClipboardMessageIntake::kMaximumBytes + 1)) << "never fits: dropped at once";

  auto blocked = std::async(std::launch::async, [&] { return intake.reserve(1024) != nullptr; });
  EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  held.pop_back();  // one share returns
  EXPECT_TRUE(blocked.get());
  held.push_back(intake.reserve(1024));  // full again

  auto waiting = std::async(std::launch::async, [&] { return intake.reserve(1024) != nullptr; });
  while (intake.budget()->waiters() == 0) std::this_thread::yield();
  const auto before = held.front();
  intake.stop();
  EXPECT_FALSE(waiting.get());
  EXPECT_FALSE(intake.isCurrent(*before)) << "work of a stopped run is discarded";

  intake.restart();
  EXPECT_FALSE(intake.isCurrent(*before));
  for (int i = 0; i < 128; ++i) EXPECT_TRUE(intake.isCurrent(*intake.reserve(1024)));
}

}  // namespace
}  // namespace quandrel

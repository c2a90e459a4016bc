#include "engine/clipboard/clipboard_protocol_message.h"

#include <gtest/gtest.h>

#include "core/clipboard_transfer_error.h"
#include "engine/transport/device_certificate.h"
#include "engine/wire/wire_command.h"
#include "platform/pasteboard.h"
#include "engine/clipboard/clipboard_test_support.h"

namespace quandrel {
namespace {

std::optional<ClipboardTransferError> messageErrorOf(WireMessage message) {
  return testing::clipboardErrorOf([&] { ClipboardProtocolMessage::read(std::move(message)); });
}

WireMessage make(WireCommand kind, std::optional<Uuid> transfer) {
  WireMessage m(kind);
  m.transfer = transfer;
  return m;
}

WireMessage chunk(const Uuid& transfer, std::size_t bytes) {
  auto m = make(WireCommand::clipboardChunk, transfer);
  m.clipboardRepresentation = Uuid::random();
  m.offset = 0;
  m.data = Bytes(bytes, 1);
  return m;
}

TEST(ClipboardProtocolMessageTest, ReadsEachKindAndIgnoresFieldsItDoesNotUse) {
  const Uuid transfer = Uuid::random();
  ClipboardTransferManifest manifest(transfer, Uuid::random(), {ClipboardKind::text}, {Uuid::random()},
                                     {{Uuid::random(), 0, std::string(platform::pasteboard_type::kPlainText), 0,
                                       sha256Digest(Bytes{})}});
  auto offer = make(WireCommand::clipboardOffer, transfer);
  offer.clipboardManifest = manifest;
  auto read = ClipboardProtocolMessage::read(std::move(offer));
  EXPECT_EQ(read.transfer, transfer);
  EXPECT_EQ(std::get<ClipboardProtocolMessage::Offer>(read.payload).manifest, manifest);

  auto cancel = make(WireCommand::clipboardCancel, transfer);
  cancel.clipboardManifest = manifest;
  cancel.data = Bytes{1};
  EXPECT_TRUE(std::holds_alternative<ClipboardProtocolMessage::Cancel>(ClipboardProtocolMessage::read(std::move(cancel)).payload));
  for (std::size_t size : {std::size_t{0}, std::size_t{65536}}) {
    const auto c = ClipboardProtocolMessage::read(chunk(transfer, size));
    EXPECT_EQ(std::get<ClipboardProtocolMessage::Chunk>(c.payload).data.size(), size);
  }
}

TEST(ClipboardProtocolMessageTest, Refusals) {
  const Uuid transfer = Uuid::random();
  auto foreignOffer = make(WireCommand::clipboardOffer, transfer);
  foreignOffer.clipboardManifest =
      ClipboardTransferManifest(Uuid::random(), Uuid::random(), {ClipboardKind::text}, {Uuid::random()},
                                {{Uuid::random(), 0, std::string(platform::pasteboard_type::kPlainText), 0,
                                  sha256Digest(Bytes{})}});
  auto noOffset = chunk(transfer, 1);
  noOffset.offset.reset();
  struct Case {
    const char* name;
    WireMessage message;
  };
  const std::vector<Case> cases = {
      {"no transfer", make(WireCommand::clipboardReady, std::nullopt)},
      {"other kind", make(WireCommand::fileChunk, transfer)},
      {"offer without manifest", make(WireCommand::clipboardOffer, transfer)},
      {"manifest of another transfer", foreignOffer},
      {"chunk without offset", noOffset},
      {"chunk over 65536 bytes", chunk(transfer, 65537)},
  };
  for (const auto& c : cases) EXPECT_EQ(messageErrorOf(c.message), ClipboardTransferError::invalidSequence) << c.name;
}

}  // namespace
}  // namespace quandrel

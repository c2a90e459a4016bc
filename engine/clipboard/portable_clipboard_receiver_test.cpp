#include "engine/clipboard/portable_clipboard_receiver.h"

#include <gtest/gtest.h>

#include <optional>

#include "core/clipboard_transfer_error.h"
#include "engine/clipboard/portable_clipboard_snapshot.h"
#include "engine/transport/device_certificate.h"
#include "platform/pasteboard.h"
#include "engine/clipboard/clipboard_test_support.h"

namespace quandrel {
namespace {

namespace pt = platform::pasteboard_type;

using testing::clipboardErrorOf;

class ReceiverTest : public ::testing::Test {
protected:
  ClipboardTransferManifest manifest(std::set<ClipboardKind> kinds, std::string_view type) {
    return ClipboardTransferManifest(Uuid::random(), Uuid::random(), std::move(kinds), {Uuid::random()},
                                     {{big_, 0, std::string(type), 65536, sha256Digest(bytes_)},
                                      {empty_, 0, std::string(pt::kHtml), 0, sha256Digest(Bytes{})}});
  }
  Bytes slice(std::size_t from, std::size_t length) {
    return Bytes(bytes_.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes_.begin() + static_cast<std::ptrdiff_t>(from + length));
  }

  Bytes bytes_ = [] {
    Bytes b(65536);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7);
    return b;
  }();
  Uuid big_ = Uuid::random();
  Uuid empty_ = Uuid::random();
};

TEST_F(ReceiverTest, CollectsChunksInOrderIntoAVerifiedSnapshot) {
  PortableClipboardReceiver receiver(manifest({ClipboardKind::richText}, pt::kRtf));
  receiver.append(Bytes{}, big_, 0);  // empty chunk: nothing changes
  receiver.append(slice(0, 32768), big_, 0);
  // Half of it: short at commit.
  EXPECT_EQ(clipboardErrorOf([&] { PortableClipboardSnapshot(receiver.manifest(), receiver.values()); }),
            ClipboardTransferError::invalidManifest);
  receiver.append(slice(32768, 32768), big_, 32768);
  // The empty representation needs no chunk.
  const PortableClipboardSnapshot snapshot(receiver.manifest(), receiver.values());
  EXPECT_EQ(snapshot.payloads().at(big_), bytes_);
  EXPECT_TRUE(snapshot.payloads().at(empty_).empty());
}

TEST_F(ReceiverTest, AssemblyChecksTheBytesAgainstTheDigestsWorkedOutAsTheyArrived) {
  Bytes altered = slice(32768, 32768);
  altered[100] ^= 1;
  struct Case {
    const char* name;
    std::vector<Bytes> chunks;
    std::optional<ClipboardTransferError> error;
  };
  const std::vector<Case> cases = {
      {"whole, in pieces of any size", {slice(0, 1), slice(1, 40000), slice(40001, 65536 - 40001)}, std::nullopt},
      {"short", {slice(0, 32768)}, ClipboardTransferError::invalidManifest},
      {"the declared size, other bytes", {slice(0, 32768), altered}, ClipboardTransferError::invalidManifest},
  };
  for (const auto& c : cases) {
    PortableClipboardReceiver receiver(manifest({ClipboardKind::richText}, pt::kRtf));
    std::uint64_t offset = 0;
    for (const auto& chunk : c.chunks) {
      receiver.append(chunk, big_, offset);
      offset += chunk.size();
    }
    std::optional<PortableClipboardSnapshot> snapshot;
    EXPECT_EQ(clipboardErrorOf([&] { snapshot.emplace(receiver.assemble()); }), c.error) << c.name;
    if (!c.error) {
      ASSERT_TRUE(snapshot) << c.name;
      EXPECT_EQ(snapshot->payloads().at(big_), bytes_) << c.name;
      EXPECT_TRUE(snapshot->payloads().at(empty_).empty()) << c.name;
    }
    EXPECT_TRUE(receiver.values().empty()) << c.name << ": the bytes moved out";
  }
}

TEST_F(ReceiverTest, RefusesChunksOutOfOrderPastTheSizeOrForUnknownRepresentations) {
  PortableClipboardReceiver receiver(manifest({ClipboardKind::richText}, pt::kRtf));
  receiver.append(slice(0, 32768), big_, 0);
  struct Case {
    const char* name;
    Bytes data;
    Uuid representation;
    std::uint64_t offset;
  };
  const std::vector<Case> cases = {
      {"repeat", slice(0, 10), big_, 0},
      {"gap", slice(0, 10), big_, 40000},
      {"past the size", Bytes(32769, 1), big_, 32768},
      {"empty representation", Bytes{1}, empty_, 0},
      {"unknown", Bytes{1}, Uuid::random(), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clipboardErrorOf([&] { receiver.append(c.data, c.representation, c.offset); }),
              ClipboardTransferError::invalidSequence)
        << c.name;
  }
  EXPECT_EQ(receiver.values().at(big_), slice(0, 32768)) << "nothing appended by a refused chunk";
}

TEST_F(ReceiverTest, RefusesATypeItsKindsDoNotAllow) {
  EXPECT_EQ(clipboardErrorOf([&] { PortableClipboardReceiver(manifest({ClipboardKind::text}, pt::kRtf)); }),
            ClipboardTransferError::invalidManifest);
}

}  // namespace
}  // namespace quandrel

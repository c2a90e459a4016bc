#include "engine/clipboard/portable_clipboard_snapshot.h"

#include <gtest/gtest.h>

#include "core/clipboard_transfer_error.h"
#include "engine/clipboard/clipboard_publication.h"
#include "engine/transport/device_certificate.h"
#include "platform/fake/fake_image_codec.h"
#include "platform/fake/fake_pasteboard.h"
#include "engine/clipboard/clipboard_test_support.h"

namespace quandrel {
namespace {

namespace pt = platform::pasteboard_type;
using platform::Pasteboard;
using K = ClipboardKind;
using Kinds = std::set<ClipboardKind>;

using testing::rep;
Pasteboard::Representation rep(std::string_view type, Bytes data) { return {std::string(type), std::move(data)}; }

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

using testing::clipboardErrorOf;

class SnapshotTest : public ::testing::Test {
protected:
  PortableClipboardSnapshot capture(const Kinds& kinds) {
    return PortableClipboardSnapshot::capture(access_, &codec_, origin_, kinds, {peer_});
  }
  // (item, type) of each descriptor, in order.
  static std::vector<std::pair<std::int64_t, std::string>> layout(const PortableClipboardSnapshot& s) {
    std::vector<std::pair<std::int64_t, std::string>> out;
    for (const auto& d : s.manifest().representations()) out.emplace_back(d.item, d.type);
    return out;
  }

  platform::FakePasteboard board_{5};
  platform::FakeImageCodec codec_;
  PasteboardAccess access_{board_};
  Uuid origin_ = Uuid::random();
  Uuid peer_ = Uuid::random();
};

TEST_F(SnapshotTest, AllowedTypesFollowTheKindsInRawValueOrderWithoutRepeats) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(PortableClipboardSnapshot::allowedTypes(Kinds{K::text, K::richText}), (V{pt::kRtf, pt::kHtml, pt::kPlainText}));
  EXPECT_EQ(PortableClipboardSnapshot::allowedTypes(Kinds{K::text, K::image}), (V{pt::kPng, pt::kTiff, pt::kPlainText}));
  EXPECT_EQ(PortableClipboardSnapshot::allowedTypes(Kinds{K::richText, K::image, K::text}),
            (V{pt::kPng, pt::kTiff, pt::kRtf, pt::kHtml, pt::kPlainText}));
  EXPECT_EQ(PortableClipboardSnapshot::allowedTypes(Kinds{K::files}), V{});
}

TEST_F(SnapshotTest, CaptureTakesTheKindsTypesPerItemAndNumbersOnlyContributingItems) {
  board_.copy({{rep(pt::kHtml, "<b>a</b>"), rep(pt::kPlainText, "a"), rep(pt::kRtf, "{\\rtf a}")},
               {rep("public.unknown", "?")},
               {rep(pt::kPlainText, "b")}});
  const auto rich = capture({K::richText});
  EXPECT_EQ(layout(rich), (std::vector<std::pair<std::int64_t, std::string>>{
                              {0, "public.rtf"}, {0, "public.html"}, {0, "public.utf8-plain-text"},
                              {1, "public.utf8-plain-text"}}));
  const auto& m = rich.manifest();
  EXPECT_EQ(m.origin(), origin_);
  EXPECT_EQ(m.destinations(), std::set<Uuid>{peer_});
  EXPECT_EQ(m.sourceRevision(), (ClipboardSourceRevision{access_.session(), board_.changeCount()}));
  for (const auto& d : m.representations()) {
    EXPECT_EQ(d.sha256, sha256Digest(rich.payloads().at(d.id)));
    EXPECT_EQ(d.size, static_cast<std::int64_t>(rich.payloads().at(d.id).size()));
  }
  // The requested kinds, not the kinds found.
  EXPECT_EQ(capture({K::text, K::image}).manifest().kinds(), (Kinds{K::text, K::image}));
}

TEST_F(SnapshotTest, CaptureReadsOnlyTheFirst32Items) {
  std::vector<Pasteboard::Item> items;
  for (int i = 0; i < 40; ++i) items.push_back({rep(pt::kPlainText, std::to_string(i))});
  board_.copy(items);
  const auto snapshot = capture({K::text});
  ASSERT_EQ(snapshot.manifest().representations().size(), 32u);
  EXPECT_EQ(text(snapshot.payloads().at(snapshot.manifest().representations().back().id)), "31");
}

TEST_F(SnapshotTest, CaptureRefusals) {
  const Bytes big(ClipboardTransferManifest::maximumRepresentationBytes + 1, 'x');
  struct Case {
    const char* name;
    std::vector<Pasteboard::Item> items;
    Kinds kinds;
    ClipboardTransferError expected;
  };
  const std::vector<Case> cases = {
      {"no kinds", {{rep(pt::kPlainText, "a")}}, {}, ClipboardTransferError::invalidManifest},
      {"files kind", {{rep(pt::kPlainText, "a")}}, {K::files, K::text}, ClipboardTransferError::invalidManifest},
      {"nothing portable", {{rep("public.unknown", "a")}}, {K::text}, ClipboardTransferError::invalidManifest},
      {"placeholder", {{rep(pt::kPlainText, "a"), rep(pt::kRemoteFiles, "x")}}, {K::text},
       ClipboardTransferError::invalidManifest},
      {"file manager copy",
       {{rep(pt::kFileUrl, "file:///a"), rep(pt::kFileManagerNode, "n"), rep(pt::kPng, "png")}}, {K::image, K::text},
       ClipboardTransferError::invalidManifest},
      {"file url without image kind", {{rep(pt::kFileUrl, "file:///a"), rep(pt::kPlainText, "a")}}, {K::text},
       ClipboardTransferError::invalidManifest},
      {"text over 32 MiB", {{rep(pt::kPlainText, big)}}, {K::text}, ClipboardTransferError::oversized},
      {"10000 by 7000 tiff", {{rep(pt::kTiff, platform::FakeImageCodec::encode(10000, 7000))}}, {K::image},
       ClipboardTransferError::oversized},
      {"undecodable jpeg", {{rep(pt::kJpeg, "not an image")}}, {K::image}, ClipboardTransferError::oversized},
  };
  for (const auto& c : cases) {
    board_.copy(c.items);
    EXPECT_EQ(clipboardErrorOf([&] { capture(c.kinds); }), c.expected) << c.name;
  }
}

TEST_F(SnapshotTest, CaptureOfAnImageDeclaredButUnreadableIsUnavailable) {
  board_.copy({{rep(pt::kJpeg, "jpeg")}});
  board_.makeUnreadable(0, std::string(pt::kJpeg));
  EXPECT_EQ(clipboardErrorOf([&] { capture({K::image}); }), ClipboardTransferError::unavailable);
}

TEST_F(SnapshotTest, CaptureConvertsImagesToPngWithinTheLimits) {
  // An empty PNG falls back to the TIFF, sent as PNG.
  board_.copy({{rep(pt::kPng, Bytes{}), rep(pt::kTiff, platform::FakeImageCodec::encode(8000, 8000))}});
  auto snapshot = capture({K::image});
  ASSERT_EQ(layout(snapshot), (std::vector<std::pair<std::int64_t, std::string>>{{0, "public.png"}}));
  EXPECT_TRUE(snapshot.holdsImage());
  EXPECT_EQ(codec_.lastDecodeLimit(), 64000000LL * 4);
  EXPECT_EQ(codec_.lastEncodeLimit(), ClipboardTransferManifest::maximumRepresentationBytes);

  // A header that lies is caught after decoding.
  codec_.setDecodedSize(platform::ImageCodec::PixelSize{9000, 9000});
  EXPECT_EQ(clipboardErrorOf([&] { capture({K::image}); }), ClipboardTransferError::oversized);

  // A file location beside an image that the file manager did not copy:
  // only the image is taken.
  codec_.setDecodedSize(std::nullopt);
  board_.copy({{rep(pt::kFileUrl, "file:///a.png"), rep(pt::kPng, "png bytes"), rep(pt::kPlainText, "a.png")}});
  snapshot = capture({K::image, K::text});
  ASSERT_EQ(layout(snapshot), (std::vector<std::pair<std::int64_t, std::string>>{{0, "public.png"}}));
  EXPECT_EQ(text(snapshot.payloads().begin()->second), "png bytes");
}

// A browser's "Copy image" of a picture on this computer: the picture and
// HTML showing it from its file. The picture travels, the HTML (which the
// other computer's programs would prefer, and show as a broken picture)
// does not; HTML that stands alone, or shows pictures of the web, does.
TEST_F(SnapshotTest, HtmlShowingAPictureFromAFileHereStaysWhenThePictureTravels) {
  const std::string local = "<meta charset='utf-8'><img src=\"file:///home/u/Pictures/cat.png\" alt=\"cat\"/>";
  const std::string web = "<img src=\"https://example.invalid/cat.png\">";
  using Layout = std::vector<std::pair<std::int64_t, std::string>>;
  const std::string png(pt::kPng), html(pt::kHtml), plain(pt::kPlainText);
  struct Case {
    const char* name;
    std::vector<Pasteboard::Item> items;
    Kinds kinds;
    Layout taken;
  };
  const Case cases[] = {
      {"copy image of a local picture",
       {{rep(pt::kHtml, local), rep(pt::kPng, "png bytes")}},
       {K::image, K::richText},
       {{0, png}}},
      {"its text stays beside the picture",
       {{rep(pt::kHtml, local), rep(pt::kPlainText, "cat"), rep(pt::kPng, "png bytes")}},
       {K::image, K::richText},
       {{0, plain}, {0, png}}},
      {"the same HTML without the picture carried",
       {{rep(pt::kHtml, local), rep(pt::kPng, "png bytes")}},
       {K::richText},
       {{0, html}}},
      {"a picture of the web",
       {{rep(pt::kHtml, web), rep(pt::kPng, "png bytes")}},
       {K::image, K::richText},
       {{0, html}, {0, png}}},
  };
  for (const auto& c : cases) {
    board_.copy(c.items);
    EXPECT_EQ(layout(capture(c.kinds)), c.taken) << c.name;
  }
}

TEST_F(SnapshotTest, AssemblyChecksCountSizeDigestAndType) {
  board_.copy({{rep(pt::kPlainText, "hello"), rep(pt::kHtml, "<p>hello</p>")}});
  const auto captured = capture({K::richText});
  const auto& manifest = captured.manifest();
  EXPECT_NO_THROW(PortableClipboardSnapshot(manifest, captured.payloads()));

  const auto id = manifest.representations()[0].id;
  auto missing = captured.payloads();
  missing.erase(id);
  auto corrupt = captured.payloads();
  corrupt[id].back() ^= 1;
  auto shorter = captured.payloads();
  shorter[id].pop_back();
  auto extra = captured.payloads();
  extra[Uuid::random()] = Bytes{};
  for (const auto* payloads : {&missing, &corrupt, &shorter, &extra}) {
    EXPECT_EQ(clipboardErrorOf([&] { PortableClipboardSnapshot(manifest, *payloads); }), ClipboardTransferError::invalidManifest);
  }
  // A type the kinds do not allow.
  ClipboardTransferManifest textOnly(manifest.id(), manifest.origin(), {K::text}, manifest.destinations(),
                                     manifest.representations(), manifest.sourceRevision());
  EXPECT_EQ(clipboardErrorOf([&] { PortableClipboardSnapshot(textOnly, captured.payloads()); }),
            ClipboardTransferError::invalidManifest);
}

class PublishTest : public SnapshotTest {
protected:
  // A snapshot from another device's pasteboard, as received here.
  PortableClipboardSnapshot remote(std::vector<Pasteboard::Item> items, Kinds kinds, std::int64_t change = 9) {
    platform::FakePasteboard there(change);
    there.copy(std::move(items));
    PasteboardAccess access(there, session_);
    return PortableClipboardSnapshot::capture(access, &codec_, origin_, kinds, {peer_});
  }
  Uuid session_ = Uuid::random();
};

TEST_F(PublishTest, WritesItemsInTypeOrderStampedWithTheirSource) {
  const auto snapshot = remote({{rep(pt::kPlainText, "a"), rep(pt::kRtf, "r"), rep(pt::kHtml, "h")}, {rep(pt::kPlainText, "b")}},
                               {K::richText});
  const auto change = snapshot.publish(access_, board_.changeCount());
  EXPECT_EQ(change, board_.changeCount());
  const auto content = board_.content();
  ASSERT_EQ(content.size(), 2u);
  std::vector<std::string> first;
  for (const auto& r : content[0]) first.push_back(r.type);
  EXPECT_EQ(first, (std::vector<std::string>{"public.html", "public.rtf", "public.utf8-plain-text",
                                             std::string(pt::kClipboardSource)}));
  EXPECT_EQ(content[1], (Pasteboard::Item{rep(pt::kPlainText, "b")}));
  const auto locked = access_.lock();
  EXPECT_EQ(ClipboardPublication::source(locked),
            (ClipboardPublication::Source{origin_, *snapshot.manifest().sourceRevision()}));
}

TEST_F(PublishTest, ARefusedWriteKeepsTheLocalClipboard) {
  board_.copyText("mine");
  const auto before = board_.content();
  const auto snapshot = remote({{rep(pt::kPlainText, "theirs")}}, {K::text});
  board_.refuseWrites(true);
  EXPECT_EQ(clipboardErrorOf([&] { snapshot.publish(access_, board_.changeCount()); }), ClipboardTransferError::unavailable);
  EXPECT_EQ(board_.content(), before);
  EXPECT_EQ(board_.refusedWriteCount(), 1);
}

TEST_F(PublishTest, GuardsAgainstChangedAndNewerContent) {
  const auto older = remote({{rep(pt::kPlainText, "old")}}, {K::text}, 4);
  const auto newer = remote({{rep(pt::kPlainText, "new")}}, {K::text}, 8);
  // Changed since the caller looked: refused, untouched.
  const auto looked = board_.changeCount();
  board_.copyText("local");
  EXPECT_EQ(clipboardErrorOf([&] { newer.publish(access_, looked); }), ClipboardTransferError::revoked);
  EXPECT_EQ(board_.firstData(pt::kPlainText), Bytes({'l', 'o', 'c', 'a', 'l'}));

  newer.publish(access_, std::nullopt);
  // The same source again is allowed with a stale change count.
  EXPECT_NO_THROW(newer.publish(access_, looked));
  // An older state of the same peer and session never replaces a newer one.
  EXPECT_EQ(clipboardErrorOf([&] { older.publish(access_, std::nullopt); }), ClipboardTransferError::revoked);
  EXPECT_EQ(board_.firstData(pt::kPlainText), Bytes({'n', 'e', 'w'}));
}

TEST_F(PublishTest, RepublishingTheSameSourceKeepsTheFilePlaceholder) {
  const auto snapshot = remote({{rep(pt::kPlainText, "a")}}, {K::text});
  snapshot.publish(access_, std::nullopt);
  auto content = board_.content();
  content[0].push_back(rep(pt::kRemoteFiles, "placeholder"));
  board_.copy(content);
  snapshot.publish(access_, std::nullopt);
  EXPECT_EQ(board_.firstData(pt::kRemoteFiles), Bytes({'p', 'l', 'a', 'c', 'e', 'h', 'o', 'l', 'd', 'e', 'r'}));
}

TEST_F(PublishTest, PlainTextThatIsNotUtf8IsRefusedBeforeAnythingIsWritten) {
  const Bytes bad{0xff, 0xfe};
  std::vector<ClipboardRepresentationDescriptor> reps{{Uuid::random(), 0, std::string(pt::kPlainText), 2, sha256Digest(bad)}};
  ClipboardTransferManifest manifest(Uuid::random(), origin_, {K::text}, {peer_}, reps);
  const PortableClipboardSnapshot snapshot(manifest, {{reps[0].id, bad}});
  EXPECT_EQ(clipboardErrorOf([&] { snapshot.publish(access_, std::nullopt); }), ClipboardTransferError::invalidManifest);
  EXPECT_EQ(board_.writeCount(), 0);
}

}  // namespace
}  // namespace quandrel

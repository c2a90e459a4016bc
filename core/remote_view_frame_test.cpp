#include "core/remote_view_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/remote_view_error.h"
#include "runtime/error.h"
#include "core/core_test_support.h"

namespace quandrel {
namespace {

const Uuid kId = *Uuid::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

TEST(RemoteFrameContentRect, Validity) {
  struct Case {
    RemoteFrameContentRect rect;
    bool valid;
  };
  const Case cases[] = {
      {{0, 0, 1, 1}, true},
      {{0.5, 0, 0.5, 1}, true},  // x + width exactly 1
      {{0.5, 0, 0.6, 1}, false},
      {{0, 0.25, 1, 0.75}, true},
      {{0, 0.5, 1, 0.51}, false},
      {{0, 0, 0, 1}, false},
      {{0, 0, 1, -0.5}, false},
      {{-0.1, 0, 0.5, 0.5}, false},
      {{std::nan(""), 0, 0.5, 0.5}, false},
      {{0, 0, kInf, 0.5}, false},
      {{0, -kInf, 0.5, 0.5}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.rect.isValid(), c.valid) << c.rect.x << " " << c.rect.y << " " << c.rect.width << " " << c.rect.height;

  // At least one pixel each way.
  EXPECT_FALSE((RemoteFrameContentRect{0, 0, 0.0001, 1}).isValid(100, 100));
  EXPECT_TRUE((RemoteFrameContentRect{0, 0, 0.01, 0.5}).isValid(100, 2));
  EXPECT_FALSE((RemoteFrameContentRect{0, 0, 0.5, 0.4}).isValid(100, 2));
  EXPECT_FALSE((RemoteFrameContentRect{0, 0, 1.5, 1}).isValid(100, 100));
}

TEST(RemoteViewFrame, MakeEnforcesTheLimits) {
  struct Case {
    std::uint64_t sequence;
    std::int64_t width, height, byteCount;
    std::optional<RemoteFrameContentRect> rect;
    bool valid;
  };
  const Case cases[] = {
      {1, 4096, 4096, 8000000, std::nullopt, true},
      {1, 1, 1, 1, std::nullopt, true},
      {1, 100, 100, 0, std::nullopt, false},
      {1, 100, 100, 8000001, std::nullopt, false},
      {1, 100, 100, -1, std::nullopt, false},
      {0, 100, 100, 10, std::nullopt, false},
      {1, 0, 100, 10, std::nullopt, false},
      {1, 100, 0, 10, std::nullopt, false},
      {1, 4097, 100, 10, std::nullopt, false},
      {1, 100, 4097, 10, std::nullopt, false},
      {1, -100, 100, 10, std::nullopt, false},
      {1, 100, 100, 10, RemoteFrameContentRect{0, 0, 0.0001, 1}, false},
      {1, 100, 100, 10, RemoteFrameContentRect{0, 0, 0.5, 0.6}, true},
  };
  for (const auto& c : cases) {
    const auto build = [&] {
      return RemoteViewFrame::make(kId, kSession, c.sequence, c.width, c.height, c.byteCount, RemoteViewCodec::h264,
                                   false, c.rect);
    };
    if (c.valid) {
      const RemoteViewFrame frame = build();
      EXPECT_EQ(frame.codec, RemoteViewCodec::h264);
      EXPECT_EQ(frame.keyFrame, false);
      EXPECT_EQ(frame.contentRect, c.rect);
    } else {
      try {
        build();
        ADD_FAILURE() << "accepted " << c.sequence << " " << c.width << "x" << c.height << " " << c.byteCount;
      } catch (const Error<RemoteViewError>& e) {
        EXPECT_EQ(e.code(), RemoteViewError::invalidFrame);
      }
    }
  }
}

TEST(RemoteViewFrame, JsonWithoutOptionalKeysResolvesToDefaultsAndWritesOnlyRequiredKeys) {
  const std::string text =
      R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","session":"0F6F1A2B-3C4D-4E5F-8071-92A3B4C5D6E7",)"
      R"("sequence":7,"width":640,"height":480,"byteCount":1234,"codec":null,"extra":true})";
  const auto frame = json::decodeText<RemoteViewFrame>(text);
  EXPECT_EQ(frame.id, kId);
  EXPECT_EQ(frame.codec, std::nullopt);
  EXPECT_EQ(frame.resolvedCodec(), RemoteViewCodec::jpeg);
  EXPECT_TRUE(frame.isKeyFrame());
  EXPECT_EQ(frame.resolvedContentRect(), (RemoteFrameContentRect{0, 0, 1, 1}));
  EXPECT_EQ(json::serialize(json::encode(frame)),
            R"({"byteCount":1234,"height":480,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
            R"("sequence":7,"session":"0F6F1A2B-3C4D-4E5F-8071-92A3B4C5D6E7","width":640})");
}

TEST(RemoteViewFrame, JsonRoundTripKeepsEveryFieldAndAppliesNoLimits) {
  // Decoding takes a header as it stands: this one fails every limit.
  RemoteViewFrame frame{kId, kSession, 0, 9000, -3, 0, RemoteViewCodec::hevc, false,
                        RemoteFrameContentRect{0.25, 0.5, 0.5, 0.25}};
  EXPECT_EQ(json::decode<RemoteViewFrame>(json::encode(frame)), frame);
  EXPECT_EQ(frame.resolvedCodec(), RemoteViewCodec::hevc);
  EXPECT_FALSE(frame.isKeyFrame());

  // A rectangle that is invalid for the frame's own size resolves to the whole frame.
  frame.width = 100;
  frame.height = 2;
  EXPECT_EQ(frame.resolvedContentRect(), (RemoteFrameContentRect{0, 0, 1, 1}));
  frame.height = 4;
  EXPECT_EQ(frame.resolvedContentRect(), (RemoteFrameContentRect{0.25, 0.5, 0.5, 0.25}));
}

TEST(RemoteViewFrame, JsonRefusesUnknownCodecsMissingKeysAndBadNumbers) {
  const std::string base =
      R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","session":"0F6F1A2B-3C4D-4E5F-8071-92A3B4C5D6E7",)"
      R"("width":640,"height":480,"byteCount":1234)";
  EXPECT_NO_THROW(json::decodeText<RemoteViewFrame>("{" + base + R"(,"sequence":1,"codec":"h264"})"));
  const std::string bad[] = {
      "{" + base + R"(,"sequence":1,"codec":"H264"})",
      "{" + base + R"(,"sequence":1,"codec":"av1"})",
      "{" + base + "}",
      "{" + base + R"(,"sequence":-1})",
      "{" + base + R"(,"sequence":1.5})",
      "{" + base + R"(,"sequence":1,"keyFrame":1})",
      "{" + base + R"(,"sequence":1,"contentRect":{"x":0,"y":0,"width":1}})",
  };
  for (const auto& text : bad) EXPECT_THROW(json::decodeText<RemoteViewFrame>(text), json::DecodeError) << text;
}

TEST(RemoteViewCodec, RawValuesInBinaryOrder) {
  const auto cases = json::allCases<RemoteViewCodec>();
  ASSERT_EQ(cases.size(), 3u);
  const std::string_view raws[] = {"jpeg", "h264", "hevc"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(cases[i]), i);
    EXPECT_EQ(json::enumToString(cases[i]), raws[i]);
  }
}

}  // namespace
}  // namespace quandrel

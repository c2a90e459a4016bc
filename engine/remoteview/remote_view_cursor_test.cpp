// The sharing side's cursor for viewers that draw it themselves.

#include <gtest/gtest.h>

#include "engine/remoteview/remote_view_coordinator.h"
#include "engine/remoteview/remote_view_test_fixture.h"

namespace quandrel {
namespace {

using testing::RemoteViewTest;

RemoteCursorAppearance appearance(std::uint8_t fill, std::size_t bytes = 64) {
  RemoteCursorAppearance made;
  made.image = Bytes(bytes, fill);
  made.width = 16;
  made.height = 16;
  made.hotX = 1;
  made.hotY = 2;
  return made;
}

class CursorTest : public RemoteViewTest {
public:
  // The peer views A's screen; `clientCursor`: it draws the cursor itself.
  void begin(bool clientCursor = true) {
    open();
    session = shareWith(clientCursor);
  }
  Uuid shareWith(bool clientCursor) {
    view_->allowSharing(peer(), true);
    const Uuid made = Uuid::random();
    auto request = viewMessage(WireCommand::viewRequest, made);
    request.videoVersion = 2;
    request.clientCursor = clientCursor;
    write(request);
    sent();
    return made;
  }
  // Samples once with a sampler that answers `next`; returns what the
  // sampler was given, or "not called".
  std::string sample(std::optional<RemoteCursorAppearance> next) {
    std::string given = "not called";
    view_->sampleCursor(peer(), [&](const std::optional<RemoteCursorAppearance>& last) {
      given = last ? std::to_string(last->image.at(0)) : "none";
      return next;
    });
    pump();
    return given;
  }
  // The fill bytes of the cursors sent since the last call.
  std::vector<int> published() {
    std::vector<int> fills;
    for (const auto& message : sent()) {
      EXPECT_EQ(message.kind, "viewCursor");
      EXPECT_EQ(message.lease, session);
      if (message.cursorAppearance) fills.push_back(message.cursorAppearance->image.at(0));
    }
    return fills;
  }

  Uuid session;
};

TEST_F(CursorTest, EachChangeIsSentOnceAndTheSamplerSeesTheLastOneSent) {
  struct Step {
    std::optional<RemoteCursorAppearance> sampled;
    std::string samplerGiven;
    std::vector<int> sent;
  };
  const std::vector<Step> steps{
      {appearance(1), "none", {1}},
      {appearance(1), "1", {}},  // unchanged
      {std::nullopt, "1", {}},   // the sampler saw no change
      {appearance(2), "1", {2}},
      {appearance(1), "2", {1}},                                      // A, B, A: three messages
      {appearance(3, RemoteCursorAppearance::kMaximumImageBytes + 1), "1", {}},  // invalid
      {appearance(1), "1", {}},  // compared with the last valid one
      {appearance(4, RemoteCursorAppearance::kMaximumImageBytes), "1", {4}},
  };
  begin();
  EXPECT_TRUE(view_->needsCursorSample(peer()));
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sample(steps[i].sampled), steps[i].samplerGiven);
    EXPECT_EQ(published(), steps[i].sent);
  }
}

TEST_F(CursorTest, NothingIsSampledOrSentForPeersThatDoNotDrawTheirOwnCursor) {
  auto expectNothing = [this](const std::string& state) {
    SCOPED_TRACE(state);
    EXPECT_FALSE(view_->needsCursorSample(peer()));
    EXPECT_EQ(sample(appearance(1)), "not called");
    view_->publishCursor(appearance(1), peer());
    pump();
    EXPECT_TRUE(sent().empty());
  };
  open();
  view_->allowSharing(peer(), true);
  expectNothing("allowed, no session");
  session = shareWith(false);
  expectNothing("cursor in the video");
  write(viewMessage(WireCommand::viewEnd, session));
  session = shareWith(true);
  EXPECT_TRUE(view_->needsCursorSample(peer()));
  view_->allowSharing(peer(), false);
  pump();
  sent();
  expectNothing("sharing switched off");
}

TEST_F(CursorTest, ASampleTakenForAnEndedSessionIsDroppedAndTheNextSessionStartsAfresh) {
  begin();
  EXPECT_EQ(sample(appearance(1)), "none");
  EXPECT_EQ(published(), std::vector<int>{1});
  Uuid next;
  view_->sampleCursor(peer(), [&](const std::optional<RemoteCursorAppearance>&) {
    // The session ends and a new one begins while the cursor is read.
    write(viewMessage(WireCommand::viewEnd, session));
    next = shareWith(true);
    return appearance(2);
  });
  pump();
  session = next;
  EXPECT_TRUE(published().empty()) << "sampled for the session that ended";
  EXPECT_EQ(sample(appearance(1)), "none") << "the ended session's cursor went with it";
  EXPECT_EQ(published(), std::vector<int>{1});
}

TEST_F(CursorTest, PublishingGoesToWhateverClientCursorSessionThePeerHasNow) {
  begin();
  view_->publishCursor(appearance(5), peer());
  view_->publishCursor(appearance(5), peer());
  pump();
  EXPECT_EQ(published(), std::vector<int>{5});
  EXPECT_EQ(sample(std::nullopt), "5");
}

}  // namespace
}  // namespace quandrel

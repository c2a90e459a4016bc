// The viewing side: requests and their answers, the grant check, the
// first-frame time-out, the automatic stop, statistics and stale messages.

#include <gtest/gtest.h>

#include "engine/remoteview/remote_view_coordinator.h"
#include "engine/remoteview/remote_view_test_fixture.h"

namespace quandrel {
namespace {

using testing::RemoteViewTest;
using Events = std::vector<std::string>;
using C = RemoteViewCoordinator;



TEST_F(RemoteViewTest, RequestAndPrepareCarryTheViewersWishes) {
  open();
  view_->prepareView(peer(), RemoteViewQuality::best, true, 59.94);
  view_->requestView(peer(), RemoteViewQuality::dataSaver, false, 59.94);
  pump();
  const auto messages = sent();
  ASSERT_EQ(kinds(messages), (std::vector<std::string>{"viewPrepare", "viewRequest"}));
  const auto& prepare = messages[0];
  EXPECT_FALSE(prepare.lease);
  EXPECT_EQ(prepare.viewQuality, RemoteViewQuality::best);
  EXPECT_EQ(prepare.lowLatency, true);
  EXPECT_EQ(prepare.videoFramesPerSecond, 120);
  const auto& request = messages[1];
  EXPECT_TRUE(request.lease);
  EXPECT_EQ(request.viewQuality, RemoteViewQuality::dataSaver);
  EXPECT_EQ(request.videoVersion, 2);
  EXPECT_EQ(request.videoKeyFrameAcknowledgement, true);
  ASSERT_TRUE(request.videoCodecs);
  EXPECT_EQ(*request.videoCodecs,
            (std::vector<RemoteViewCodec>{RemoteViewCodec::hevc, RemoteViewCodec::h264, RemoteViewCodec::jpeg}));
  EXPECT_EQ(request.lowLatency, false);
  EXPECT_EQ(request.videoFramesPerSecond, 60);
  EXPECT_EQ(request.clientCursor, true);
  EXPECT_EQ(request.videoPartialFrames, true);
  EXPECT_EQ(codes(), std::vector<DiagnosticCode>{DiagnosticCode::viewRequested});
  EXPECT_EQ(takeEvents(), Events{status(RemoteViewStatus::connecting)});
}

TEST_F(RemoteViewTest, ARequestEndsInOneOfItsOutcomes) {
  struct Case {
    std::string name;
    std::function<void(RemoteViewTest&, const Uuid& session)> answer;
    Events events;
    bool viewing;
  };
  const std::vector<Case> cases{
      {"granted",
       [](RemoteViewTest& t, const Uuid& s) { t.write(viewMessage(WireCommand::viewAccepted, s)); },
       {"cursorMode:video", status(RemoteViewConnected{})},
       true},
      {"denied",
       [](RemoteViewTest& t, const Uuid& s) { t.write(viewMessage(WireCommand::viewDenied, s)); },
       {"viewEnded", status(RemoteViewStatus::denied)},
       false},
      {"denied for another session",
       [](RemoteViewTest& t, const Uuid&) { t.write(viewMessage(WireCommand::viewDenied, Uuid::random())); },
       {},
       false},
      {"no answer in 4 s",
       [](RemoteViewTest& t, const Uuid&) { t.advance(4.0); },
       {"viewEnded", status(RemoteViewStatus::notGranted)},
       false},
      {"second request while pending",
       [](RemoteViewTest& t, const Uuid&) {
         t.view_->requestView(t.peer(), RemoteViewQuality::balanced, false, 60);
         t.pump();
         EXPECT_TRUE(t.sent().empty());
       },
       {status(RemoteViewStatus::alreadyActive)},
       false},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Uuid session = request();
    takeEvents();
    advance(3.9);
    EXPECT_TRUE(events_.empty()) << "the grant check waits 4 s";
    c.answer(*this, session);
    EXPECT_EQ(takeEvents(), c.events);
    EXPECT_EQ(view_->isViewing(peer(), session), c.viewing);
    view_->stopViewing(peer());
    pump();
    sent();
    takeEvents();
  }
}

TEST_F(RemoteViewTest, ARequestThatCannotBeSentIsWithdrawn) {
  make();
  view_->start();
  pump();
  view_->requestView(peer(), RemoteViewQuality::balanced, false, 60);
  pump();
  EXPECT_EQ(takeEvents(),
            (Events{status(RemoteViewStatus::connecting), "viewEnded", status(RemoteViewStatus::reconnecting)}));
  EXPECT_TRUE(view_->inspect().requested.empty());
  advance(5);
  EXPECT_TRUE(events_.empty()) << "the grant check finds nothing to withdraw";
}

TEST_F(RemoteViewTest, AnAcceptanceForARequestGivenUpIsAnsweredWithViewEnd) {
  open();
  const Uuid session = request();
  advance(4.0);
  takeEvents();
  write(viewMessage(WireCommand::viewAccepted, session));
  const auto answer = sent();
  ASSERT_EQ(kinds(answer), std::vector<std::string>{"viewEnd"});
  EXPECT_EQ(answer[0].lease, session);
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_FALSE(view_->isViewing(peer(), session));
  // A repeated acceptance of the session being viewed is not ended.
  const Uuid current = view();
  sent();
  write(viewMessage(WireCommand::viewAccepted, current));
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(view_->isViewing(peer(), current));
}

TEST_F(RemoteViewTest, NoFirstFrameInTimeEndsTheSession) {
  open();
  const Uuid session = view();
  sent();
  codes();
  takeEvents();
  advance(2.99);
  EXPECT_TRUE(events_.empty());
  advance(0.01);
  const auto end = sent();
  ASSERT_EQ(kinds(end), std::vector<std::string>{"viewEnd"});
  EXPECT_EQ(end[0].lease, session);
  EXPECT_EQ(takeEvents(), (Events{"viewEnded", status(RemoteViewStatus::noFrame)}));
  EXPECT_EQ(endedLanes(), std::vector<std::uint16_t>{C::kNoFirstFrameLane});
  // A frame that arrives after the time-out is dropped.
  writeRecord(frameRecord(session, 1));
  EXPECT_EQ(takeEvents(), Events{"appFrame"}) << "offered to application sharing, never to onFrame";
}

TEST_F(RemoteViewTest, AFirstFrameKeepsTheSessionAndAnEarlierSessionsTimerLeavesALaterOneAlone) {
  open();
  const Uuid first = view();
  writeRecord(frameRecord(first, 1));
  EXPECT_EQ(codes(), (std::vector<DiagnosticCode>{DiagnosticCode::viewRequested, DiagnosticCode::viewAccepted,
                                                  DiagnosticCode::viewFirstFrame}));
  advance(3.0);
  EXPECT_TRUE(view_->isViewing(peer(), first));
  view_->stopViewing(peer());
  pump();
  const Uuid second = view();
  advance(2.0);  // the first session's timers are long gone; the second's waits
  EXPECT_TRUE(view_->isViewing(peer(), second));
  sent();
  advance(1.0);
  EXPECT_EQ(kinds(sent()), std::vector<std::string>{"viewEnd"});
}

TEST_F(RemoteViewTest, SessionsStopAutomaticallyAfterTheConfiguredDuration) {
  make(options(45));
  open();
  const Uuid viewed = view();
  const Uuid shared = share();
  // JPEG: no key-frame handshake to answer.
  writeRecord(frameRecord(viewed, 1, 100, RemoteViewCodec::jpeg));
  const auto events = takeEvents();
  EXPECT_NE(std::find(events.begin(), events.end(), status(RemoteViewConnected{45})), events.end());
  sent();
  advance(44.9);
  EXPECT_TRUE(view_->isViewing(peer(), viewed));
  advance(0.2);
  const auto ends = sent();
  ASSERT_EQ(kinds(ends), (std::vector<std::string>{"viewEnd", "viewEnd"}));
  EXPECT_EQ((std::set<Uuid>{*ends[0].lease, *ends[1].lease}), (std::set<Uuid>{viewed, shared}));
  EXPECT_FALSE(view_->isViewing(peer(), viewed));
  EXPECT_FALSE(view_->isOutgoing(peer(), shared));
  EXPECT_EQ(sources_.at(0)->stops, 1);
}

TEST_F(RemoteViewTest, StatisticsCountTheViewedFramesPerSecond) {
  open();
  const Uuid session = view();
  for (std::uint64_t sequence = 1; sequence <= 75; ++sequence) {
    writeRecord(frameRecord(session, sequence, 1000));
    advance(1.0 / 30, 1.0 / 30);
  }
  ASSERT_GE(statistics_.size(), 2u);
  for (const auto& window : statistics_) {
    EXPECT_NEAR(window.framesPerSecond, 30, 0.01);
    EXPECT_NEAR(window.megabitsPerSecond, 0.24, 0.001);
    EXPECT_EQ(window.transport, "binary TLS");
    EXPECT_EQ(window.codec, RemoteViewCodec::h264);
  }
}

TEST_F(RemoteViewTest, MessagesFromAnotherConnectionThanTheSessionsAreDropped) {
  open();
  const Uuid session = view();
  writeRecord(frameRecord(session, 1));
  takeEvents();
  auto stale = viewMessage(WireCommand::viewEnd, session);
  stale.epoch = Uuid::random();
  write(stale);
  EXPECT_TRUE(view_->isViewing(peer(), session));
  EXPECT_TRUE(takeEvents().empty());
  write(viewMessage(WireCommand::viewEnd, session));
  EXPECT_FALSE(view_->isViewing(peer(), session));
  EXPECT_EQ(takeEvents(), (Events{"viewEnded", status(RemoteViewStatus::stopped)}));
}

TEST_F(RemoteViewTest, CursorImagesReachTheViewerOnlyForAClientCursorSession) {
  open();
  RemoteCursorAppearance cursor;
  cursor.image = Bytes(16, 1);
  cursor.width = 16;
  cursor.height = 16;
  for (const bool clientCursor : {true, false}) {
    SCOPED_TRACE(clientCursor);
    const Uuid session = view(clientCursor);
    takeEvents();
    auto message = viewMessage(WireCommand::viewCursor, session);
    message.cursorAppearance = cursor;
    write(message);
    auto invalid = message;
    invalid.cursorAppearance->width = 0;
    write(invalid);
    EXPECT_EQ(takeEvents(), clientCursor ? Events{"cursor"} : Events{});
    view_->stopViewing(peer());
    pump();
  }
}

}  // namespace
}  // namespace quandrel

namespace quandrel {
namespace {

// Frames sent as JSON pieces to a viewer that does not take binary video.
class ChunkedFrameTest : public RemoteViewTest {
public:
  void SetUp() override {
    RemoteViewTest::SetUp();
    open();
    session = view();
    sent();
    codes();
    takeEvents();
  }
  RemoteViewFrame header(std::uint64_t sequence, std::int64_t bytes) const {
    return RemoteViewFrame::make(Uuid::random(), session, sequence, 64, 48, bytes, RemoteViewCodec::jpeg, true);
  }
  void start(const RemoteViewFrame& frame) {
    auto message = viewMessage(WireCommand::viewFrameStart, session);
    message.transfer = frame.id;
    message.viewFrame = frame;
    write(message);
  }
  void chunk(std::uint64_t offset, std::size_t bytes) {
    auto message = viewMessage(WireCommand::viewFrameChunk, session);
    message.offset = offset;
    message.data = Bytes(bytes, 3);
    write(message);
  }
  void commit(const Uuid& id) {
    auto message = viewMessage(WireCommand::viewFrameCommit, session);
    message.transfer = id;
    write(message);
  }
  // One whole frame of `bytes`, in chunks of 40000.
  void frame(std::uint64_t sequence, std::int64_t bytes) {
    const auto made = header(sequence, bytes);
    start(made);
    for (std::int64_t offset = 0; offset < bytes; offset += 40000) {
      chunk(static_cast<std::uint64_t>(offset), static_cast<std::size_t>(std::min<std::int64_t>(40000, bytes - offset)));
    }
    commit(made.id);
  }

  Uuid session;
};

TEST_F(ChunkedFrameTest, CommittedFramesReachOnFrameAndOnlyTheFirstIsRecordedAsFirst) {
  frame(1, 40000);
  frame(2, 90001);
  EXPECT_EQ(takeEvents(), (Events{"frame:1", "frame:2"}));
  EXPECT_EQ(codes(), std::vector<DiagnosticCode>{DiagnosticCode::viewFirstFrame});
  advance(3.0);
  EXPECT_TRUE(view_->isViewing(peer(), session)) << "a chunked frame counts as the first frame";
}

TEST_F(ChunkedFrameTest, AFrameThatCannotBeAssembledEndsTheViewingSession) {
  struct Case {
    std::string name;
    std::function<void(ChunkedFrameTest&)> send;
  };
  const std::vector<Case> cases{
      {"wrong offset", [](ChunkedFrameTest& t) { t.start(t.header(5, 100)); t.chunk(10, 10); }},
      {"past the byte count", [](ChunkedFrameTest& t) { t.start(t.header(5, 100)); t.chunk(0, 101); }},
      {"offset beyond the signed range",
       [](ChunkedFrameTest& t) { t.start(t.header(5, 100)); t.chunk(std::uint64_t{1} << 63, 1); }},
      {"commit before all bytes", [](ChunkedFrameTest& t) {
         const auto h = t.header(5, 100);
         t.start(h);
         t.chunk(0, 50);
         t.commit(h.id);
       }},
      {"commit of another frame", [](ChunkedFrameTest& t) {
         t.start(t.header(5, 100));
         t.chunk(0, 100);
         t.commit(Uuid::random());
       }},
      {"sequence not above the last", [](ChunkedFrameTest& t) { t.frame(5, 10); t.start(t.header(5, 10)); }},
      {"chunk without a frame", [](ChunkedFrameTest& t) { t.chunk(0, 10); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.send(*this);
    EXPECT_FALSE(view_->isViewing(peer(), session));
    EXPECT_EQ(ends(sent()), std::set<Uuid>{session});
    const auto events = takeEvents();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], "viewEnded");
    EXPECT_EQ(events.back(), status(RemoteViewStatus::stopped));
    session = view();
    sent();
    takeEvents();
  }
}

TEST_F(ChunkedFrameTest, IncompletePiecesAreIgnored) {
  auto start = viewMessage(WireCommand::viewFrameStart, session);
  start.transfer = Uuid::random();
  start.viewFrame = header(1, 10);  // transfer differs from the frame id
  write(start);
  auto chunk = viewMessage(WireCommand::viewFrameChunk, session);
  chunk.offset = 0;  // no data
  write(chunk);
  write(viewMessage(WireCommand::viewFrameCommit, session));  // no transfer
  EXPECT_TRUE(view_->isViewing(peer(), session));
  EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace quandrel

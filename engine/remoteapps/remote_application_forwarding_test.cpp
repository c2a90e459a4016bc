#include <gtest/gtest.h>

#include <limits>

#include "engine/remoteapps/remote_application_test_fixture.h"

namespace quandrel {
namespace {

using testing_apps::kEditor;

constexpr std::uint64_t kCommand = 0x100000;
constexpr std::uint64_t kControl = 0x40000;

InputPacket keyDown(std::uint16_t key, std::uint64_t flags = 0) {
  InputPacket packet(10);
  packet.key = key;
  packet.flags = flags;
  return packet;
}
InputPacket pointer(std::uint32_t type, double x, double y) {
  InputPacket packet(type);
  packet.x = x;
  packet.y = y;
  return packet;
}

// A viewing machine with windows 7 and 8 of the editor on peer a watched and
// streaming, window 9 watched without a frame yet.
class RemoteApplicationForwardingTest : public testing_apps::RemoteApplicationTest {
protected:
  RemoteApplicationForwardingTest() {
    coordinator_->client().onFocus = [this](const Uuid& peer, std::uint32_t window, bool granted) {
      focusReports_.push_back({peer, window, granted});
    };
    coordinator_->client().onWindowEnded = [this](const Uuid& peer, std::uint32_t window) {
      ended_.emplace_back(peer, window);
    };
    coordinator_->client().onCursor = [this](const Uuid&, std::uint32_t window, const RemoteCursorAppearance&) {
      cursors_.push_back(window);
    };
    coordinator_->client().open(kEditor, a_, false);
    for (std::uint32_t id : {7u, 8u, 9u}) {
      coordinator_->client().viewWindow(
          RemoteApplicationWindow{id, kEditor, "Document", {0, 0, 800, 600}, std::nullopt, std::nullopt}, a_,
          RemoteViewQuality::best);
      sessions_[id] = *sent(a_, WireCommand::appStart).back().lease;
    }
    firstFrame(7);
    firstFrame(8);
  }

  void firstFrame(std::uint32_t window) {
    const RemoteViewFrame frame{.id = Uuid::random(),
                                .session = sessions_.at(window),
                                .sequence = RemoteApplicationCoordinator::kApplicationFrameBit + 1,
                                .width = 800,
                                .height = 600,
                                .byteCount = 1,
                                .codec = RemoteViewCodec::h264,
                                .keyFrame = true};
    lane_.hooks_.frame(a_, frame, Bytes{1});
    settle();
  }
  WireMessage answer(WireCommand kind, std::uint32_t window) {
    WireMessage message(kind);
    message.lease = sessions_.at(window);
    return message;
  }
  // Focus of `window` asked and granted.
  void granted(std::uint32_t window) {
    coordinator_->client().focus(window, a_);
    arrive(a_, answer(WireCommand::appFocused, window));
  }
  // What went out on the input path, as (kind, sequence) pairs.
  std::vector<std::pair<WireCommand, std::uint64_t>> inputs() const {
    std::vector<std::pair<WireCommand, std::uint64_t>> found;
    for (const auto& [peer, message] : lane_.inputs)
      found.emplace_back(*message.command(), message.sequence.value_or(0));
    return found;
  }

  struct FocusReport {
    Uuid peer;
    std::uint32_t window;
    bool granted;
    friend bool operator==(const FocusReport&, const FocusReport&) = default;
  };
  std::map<std::uint32_t, Uuid> sessions_;
  std::vector<FocusReport> focusReports_;
  std::vector<std::pair<Uuid, std::uint32_t>> ended_;
  std::vector<std::uint32_t> cursors_;
};

TEST_F(RemoteApplicationForwardingTest, FocusWaitsForTheFirstFrameAndMovingItBlursTheOldWindowFirst) {
  coordinator_->client().focus(9, a_);
  EXPECT_TRUE(sent(a_, WireCommand::appFocus).empty());
  firstFrame(9);
  ASSERT_EQ(sent(a_, WireCommand::appFocus).size(), 1u);
  EXPECT_EQ(sent(a_, WireCommand::appFocus).back().lease, sessions_.at(9));

  lane_.sent.clear();
  coordinator_->client().focus(7, a_);
  ASSERT_EQ(lane_.sent.size(), 2u);
  EXPECT_EQ(lane_.sent[0].second.command(), WireCommand::appBlur);
  EXPECT_EQ(lane_.sent[0].second.lease, sessions_.at(9));
  EXPECT_EQ(lane_.sent[1].second.command(), WireCommand::appFocus);
  EXPECT_EQ(lane_.sent[1].second.lease, sessions_.at(7));

  // Asked again while outstanding: not repeated; once granted, reported again.
  coordinator_->client().focus(7, a_);
  EXPECT_EQ(sent(a_, WireCommand::appFocus).size(), 1u);
  arrive(a_, answer(WireCommand::appFocused, 7));
  coordinator_->client().focus(7, a_);
  EXPECT_EQ(focusReports_, (std::vector<FocusReport>{{a_, 7, true}, {a_, 7, true}}));
  EXPECT_EQ(sent(a_, WireCommand::appFocus).size(), 1u);

  // A window given that holds nothing leaves the focus alone.
  coordinator_->client().blur(8, std::nullopt);
  coordinator_->client().blur(std::nullopt, b_);
  EXPECT_TRUE(coordinator_->client().inspect().outgoingFocus.has_value());
  coordinator_->client().blur(7, a_);
  EXPECT_FALSE(coordinator_->client().inspect().outgoingFocus.has_value());
}

TEST_F(RemoteApplicationForwardingTest, InputBeforeTheGrantIsHeldInOrderThenHeartbeatsKeepTheNumbering) {
  coordinator_->client().focus(7, a_);
  coordinator_->client().input(keyDown(0), 7, a_, std::nullopt);
  coordinator_->client().input(pointer(5, 0.5, 0.5), 7, a_, std::nullopt);
  coordinator_->client().input(keyDown(1), 8, a_, std::nullopt);       // not the focused window
  coordinator_->client().input(keyDown(1), 7, b_, std::nullopt);       // not the focused peer
  coordinator_->client().input(InputPacket(99), 7, a_, std::nullopt);  // fails validation
  EXPECT_TRUE(lane_.inputs.empty());
  EXPECT_EQ(coordinator_->client().inspect().pendingInput, 2u);

  arrive(a_, answer(WireCommand::appFocused, 7));
  using C = WireCommand;
  EXPECT_EQ(inputs(), (std::vector<std::pair<C, std::uint64_t>>{
                          {C::controlInput, 1}, {C::controlInput, 2}, {C::controlHeartbeat, 3}}));
  EXPECT_EQ(lane_.inputs[0].second.lease, sessions_.at(7));
  EXPECT_EQ(lane_.inputs[0].second.input->key, 0);

  coordinator_->client().input(keyDown(2), 7, a_, std::nullopt);
  clock_.advance(0.2);
  settle();
  clock_.advance(0.2);
  settle();
  EXPECT_EQ(inputs().back(), std::pair(C::controlHeartbeat, std::uint64_t{6}));

  coordinator_->client().blur(std::nullopt, std::nullopt);
  const std::size_t before = lane_.inputs.size();
  clock_.advance(1);
  settle();
  EXPECT_EQ(lane_.inputs.size(), before);
  EXPECT_EQ(sent(a_, WireCommand::appBlur).size(), 1u);
}

TEST_F(RemoteApplicationForwardingTest, HoldingMoreThanSixtyFourMessagesGivesTheFocusUp) {
  coordinator_->client().focus(7, a_);
  for (std::size_t i = 0; i < RemoteApplicationClient::kMaximumPendingInput; ++i) {
    coordinator_->client().input(keyDown(0), 7, a_, std::nullopt);
  }
  EXPECT_TRUE(focusReports_.empty());
  coordinator_->client().input(keyDown(0), 7, a_, std::nullopt);
  EXPECT_EQ(focusReports_, (std::vector<FocusReport>{{a_, 7, false}}));
  EXPECT_EQ(coordinator_->client().inspect().pendingInput, 0u);
  EXPECT_FALSE(coordinator_->client().inspect().outgoingFocus.has_value());
  EXPECT_EQ(sent(a_, WireCommand::appBlur).size(), 1u);
  // A late grant finds no focus.
  arrive(a_, answer(WireCommand::appFocused, 7));
  EXPECT_TRUE(lane_.inputs.empty());
}

TEST_F(RemoteApplicationForwardingTest, APasteToAPasteSharingPeerWaitsForTheClipboard) {
  std::vector<std::function<void(bool)>> pushes;
  coordinator_->client().prepareClipboardPaste = [&](const Uuid& peer, std::function<void(bool)> completion) {
    EXPECT_EQ(peer, a_);
    pushes.push_back(std::move(completion));
  };
  granted(7);
  lane_.inputs.clear();
  struct Case {
    const char* name;
    std::uint64_t flags;
    bool sharing;
    bool waits;
  };
  const Case cases[] = {
      {"paste", kCommand, true, true},
      {"paste with shift", kCommand | 0x20000, true, true},
      {"with control too", kCommand | kControl, true, false},
      {"peer takes the clipboard anyway", kCommand, false, false},
  };
  for (const auto& c : cases) {
    coordinator_->client().setPasteSharingPeers(c.sharing ? std::set{a_} : std::set<Uuid>{});
    lane_.inputs.clear();
    pushes.clear();
    coordinator_->client().input(keyDown(9, c.flags), 7, a_, std::nullopt);
    EXPECT_EQ(lane_.inputs.empty(), c.waits) << c.name;
    EXPECT_EQ(pushes.size(), c.waits ? 1u : 0u) << c.name;
    if (c.waits) {
      pushes.front()(true);
      settle();
      EXPECT_EQ(lane_.inputs.size(), 1u) << c.name;
    }
  }
}

TEST_F(RemoteApplicationForwardingTest, HeldInputKeepsItsOrderAndMovesCollapseUntilThePushSucceeds) {
  std::vector<std::function<void(bool)>> pushes;
  coordinator_->client().prepareClipboardPaste = [&](const Uuid&, std::function<void(bool)> completion) {
    pushes.push_back(std::move(completion));
  };
  coordinator_->client().setPasteSharingPeers({a_});
  granted(7);
  lane_.inputs.clear();
  coordinator_->client().input(keyDown(9, kCommand), 7, a_, std::nullopt);
  coordinator_->client().input(pointer(5, 0.1, 0.1), 7, a_, std::nullopt);
  coordinator_->client().input(pointer(5, 0.2, 0.2), 7, a_, std::nullopt);
  coordinator_->client().input(pointer(5, 0.3, 0.3), 7, a_, std::nullopt);
  coordinator_->client().input(pointer(1, 0.3, 0.3), 7, a_, std::nullopt);
  EXPECT_TRUE(lane_.inputs.empty());
  ASSERT_EQ(pushes.size(), 1u);
  pushes.front()(true);
  settle();
  ASSERT_EQ(lane_.inputs.size(), 3u);
  EXPECT_EQ(lane_.inputs[0].second.input->key, 9);
  EXPECT_EQ(lane_.inputs[1].second.input->x, 0.3);
  EXPECT_EQ(lane_.inputs[2].second.input->type, 1u);
  // Numbered as sent, with no gap for the collapsed moves.
  EXPECT_EQ(lane_.inputs[2].second.sequence, *lane_.inputs[0].second.sequence + 2);
}

TEST_F(RemoteApplicationForwardingTest, AFailedPushOrAMissingPushRouteGivesTheFocusUp) {
  coordinator_->client().setPasteSharingPeers({a_});
  granted(7);
  lane_.inputs.clear();
  coordinator_->client().input(keyDown(9, kCommand), 7, a_, std::nullopt);
  coordinator_->client().input(keyDown(1), 7, a_, std::nullopt);
  settle();
  EXPECT_TRUE(lane_.inputs.empty());
  EXPECT_FALSE(coordinator_->client().inspect().outgoingFocus.has_value());
  EXPECT_EQ(sent(a_, WireCommand::appBlur).size(), 1u);
}

TEST_F(RemoteApplicationForwardingTest, KeyEventsAndHeartbeatsCarryTheLayoutOnlyToFollowingPeers) {
  coordinator_->client().keyboardLayout("xkb:us", {a_});
  granted(7);
  lane_.inputs.clear();
  struct Case {
    const char* name;
    InputPacket packet;
    std::optional<std::string> layout;
    std::optional<std::string> carried;
  };
  const Case cases[] = {
      {"key with its layout", keyDown(0), "xkb:de", "xkb:de"},
      {"key with an invalid layout keeps the last", keyDown(0), "", "xkb:de"},
      {"key without one", keyDown(0), std::nullopt, "xkb:de"},
      {"a click never carries one", pointer(1, 0.5, 0.5), "xkb:fr", std::nullopt},
  };
  for (const auto& c : cases) {
    coordinator_->client().input(c.packet, 7, a_, c.layout);
    EXPECT_EQ(lane_.inputs.back().second.keyboardLayoutID, c.carried) << c.name;
  }
  clock_.advance(0.2);
  settle();
  EXPECT_EQ(lane_.inputs.back().second.command(), WireCommand::controlHeartbeat);
  EXPECT_EQ(lane_.inputs.back().second.keyboardLayoutID, "xkb:de");

  // A change (even of the peers only) sends a heartbeat at once; no change
  // sends none.
  const std::size_t before = lane_.inputs.size();
  coordinator_->client().keyboardLayout("", {a_});
  EXPECT_EQ(lane_.inputs.size(), before);
  coordinator_->client().keyboardLayout(std::nullopt, {a_, b_});
  EXPECT_EQ(lane_.inputs.size(), before + 1);
  coordinator_->client().keyboardLayout(std::nullopt, {b_});
  EXPECT_EQ(lane_.inputs.back().second.keyboardLayoutID, std::nullopt);
  coordinator_->client().input(keyDown(0), 7, a_, "xkb:fr");
  EXPECT_EQ(lane_.inputs.back().second.keyboardLayoutID, std::nullopt);
}

// The person switches the layout here without typing: a focused window's
// following peer hears it at once, in one heartbeat.
TEST_F(RemoteApplicationForwardingTest, ALayoutSwitchAloneSendsOneHeartbeatWhileAWindowIsFocused) {
  coordinator_->client().keyboardLayout("xkb:us", {a_});
  layouts_.setCurrent("xkb:fr");
  EXPECT_TRUE(lane_.inputs.empty()) << "no window focused: nothing is sent";

  granted(7);
  const std::size_t before = lane_.inputs.size();
  layouts_.setCurrent("xkb:de");
  settle();
  ASSERT_EQ(lane_.inputs.size(), before + 1);
  EXPECT_EQ(lane_.inputs.back().first, a_);
  EXPECT_EQ(lane_.inputs.back().second.command(), WireCommand::controlHeartbeat);
  EXPECT_EQ(lane_.inputs.back().second.keyboardLayoutID, "xkb:de");

  // A notice without a new layout, or with no layout at all, sends nothing.
  layouts_.setCurrent(std::nullopt);
  layouts_.setCurrent("xkb:de");
  EXPECT_EQ(lane_.inputs.size(), before + 1);

  coordinator_->client().blur(std::nullopt, std::nullopt);
  layouts_.setCurrent("xkb:us");
  EXPECT_EQ(lane_.inputs.size(), before + 1) << "the focus was given up";
  // The switch made while unfocused is what the next focus carries.
  granted(8);
  EXPECT_EQ(lane_.inputs.back().second.keyboardLayoutID, "xkb:us");
}

TEST_F(RemoteApplicationForwardingTest, TheSharersFocusAnswersEndTheFocusOnlyForTheSessionAsked) {
  struct Case {
    WireCommand kind;
    std::optional<RemoteAppStatus> status;
  };
  for (const auto& c : {Case{WireCommand::appBlurred, std::nullopt},
                        Case{WireCommand::appFocusUnavailable, RemoteAppStatus::focusUnavailable}}) {
    focusReports_.clear();
    statuses_.clear();
    coordinator_->client().focus(7, a_);
    arrive(a_, answer(c.kind, 8));  // another session
    arrive(b_, answer(c.kind, 7));  // another peer
    EXPECT_TRUE(coordinator_->client().inspect().outgoingFocus.has_value());
    arrive(a_, answer(c.kind, 7));
    EXPECT_FALSE(coordinator_->client().inspect().outgoingFocus.has_value());
    EXPECT_EQ(focusReports_, (std::vector<FocusReport>{{a_, 7, false}}));
    EXPECT_EQ(statuses_.size(), c.status ? 1u : 0u);
    if (c.status) {
      EXPECT_EQ(statuses_.back().second, *c.status);
    }
  }
}

TEST_F(RemoteApplicationForwardingTest, ARefusalEndsTheFocusAndTheWatchedWindowAndStopsTheSharersCapture) {
  granted(7);
  focusReports_.clear();
  lane_.sent.clear();
  arrive(a_, answer(WireCommand::appDenied, 7));
  EXPECT_EQ(focusReports_, (std::vector<FocusReport>{{a_, 7, false}}));
  EXPECT_EQ(ended_, (std::vector<std::pair<Uuid, std::uint32_t>>{{a_, 7}}));
  ASSERT_EQ(sent(a_, WireCommand::appEnd).size(), 1u);
  EXPECT_EQ(sent(a_, WireCommand::appEnd).front().lease, sessions_.at(7));
  EXPECT_FALSE(coordinator_->client().inspect().incoming.contains(sessions_.at(7)));
  EXPECT_EQ(statuses_.back().second, RemoteAppStatus::notAllowed);

  // A refusal of a window that was only wished for ends the wish too.
  coordinator_->client().focus(9, a_);
  arrive(a_, answer(WireCommand::appDenied, 9));
  EXPECT_FALSE(coordinator_->client().inspect().pendingFocus.has_value());
  EXPECT_EQ(sent(a_, WireCommand::appEnd).size(), 2u);
}

TEST_F(RemoteApplicationForwardingTest, TheSharersEndOfTheFocusedWindowIsReportedWithoutAnswer) {
  granted(7);
  focusReports_.clear();
  lane_.sent.clear();
  arrive(a_, answer(WireCommand::appEnd, 7));
  EXPECT_EQ(ended_, (std::vector<std::pair<Uuid, std::uint32_t>>{{a_, 7}}));
  EXPECT_EQ(statuses_.back().second, RemoteAppStatus::windowClosed);
  EXPECT_EQ(focusReports_, (std::vector<FocusReport>{{a_, 7, false}}));
  EXPECT_TRUE(sent(a_, WireCommand::appEnd).empty());
  // The focus was given up (the sharer learns it with "appBlur").
  EXPECT_FALSE(coordinator_->client().inspect().outgoingFocus.has_value());
}

TEST_F(RemoteApplicationForwardingTest, OnlyAValidCursorShapeOfTheSendersWatchedWindowIsShown) {
  WireMessage cursor = answer(WireCommand::appCursor, 8);
  cursor.cursorAppearance = RemoteCursorAppearance{Bytes{1, 2, 3}, 16, 16, 1, 1, std::nullopt};
  arrive(a_, cursor);
  EXPECT_EQ(cursors_, std::vector<std::uint32_t>{8});

  WireMessage invalid = cursor;
  invalid.cursorAppearance = RemoteCursorAppearance{Bytes{}, 16, 16, 1, 1, std::nullopt};
  arrive(a_, invalid);
  arrive(b_, cursor);
  EXPECT_EQ(cursors_.size(), 1u);
}

TEST_F(RemoteApplicationForwardingTest, ADisconnectForgetsTheFocusWithoutTellingThePeer) {
  granted(7);
  lane_.sent.clear();
  coordinator_->disconnected(a_);
  EXPECT_FALSE(coordinator_->client().inspect().outgoingFocus.has_value());
  EXPECT_TRUE(lane_.sent.empty());
  const std::size_t before = lane_.inputs.size();
  clock_.advance(1);
  settle();
  EXPECT_EQ(lane_.inputs.size(), before);
}

}  // namespace
}  // namespace quandrel

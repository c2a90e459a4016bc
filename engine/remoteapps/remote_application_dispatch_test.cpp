#include <gtest/gtest.h>

#include "engine/remoteapps/remote_application_test_fixture.h"

namespace quandrel {
namespace {

using testing_apps::application;
using testing_apps::RemoteApplicationTest;
using testing_apps::window;

class RemoteApplicationDispatchTest : public RemoteApplicationTest {
protected:
  RemoteApplicationDispatchTest() {
    applications_->setApplications({application("org.example.Editor", "Editor")});
    windows_->setWindows({window(11, "org.example.Editor")});
  }
};

TEST_F(RemoteApplicationDispatchTest, TheHooksTakeTheApplicationFamilyAndWindowFramesOnly) {
  EXPECT_TRUE(lane_.hooks_.message(a_, WireMessage(WireCommand::appFrameACK)));
  EXPECT_FALSE(lane_.hooks_.message(a_, WireMessage(WireCommand::viewRequest)));
  RemoteViewFrame frame = RemoteViewFrame::make(Uuid::random(), Uuid::random(), 5, 4, 4, 1, RemoteViewCodec::jpeg,
                                                true);
  EXPECT_FALSE(lane_.hooks_.frame(a_, frame, Bytes{1}));
  frame.sequence = (std::uint64_t{1} << 63) + 5;
  EXPECT_TRUE(lane_.hooks_.frame(a_, frame, Bytes{1})) << "a window frame, even of no watched window";
  settle();
  EXPECT_EQ(sentCount(), 0u);
  // A kind of the family's prefix outside the family is taken and ignored.
  EXPECT_TRUE(arrive(a_, WireMessage("appSomethingElse")));
  EXPECT_EQ(sentCount(), 0u);
}

// The gate, played with a request that is always answered when admitted
// (a refused catalogue request from an unknown peer).
TEST_F(RemoteApplicationDispatchTest, OnlyMessagesOfThePeersCurrentConnectionAreHandled) {
  const Uuid c = Uuid::random();
  const Uuid old = Uuid::random();
  const struct {
    const char* name;
    std::optional<Uuid> recorded;
    std::optional<Uuid> stamped;
    bool handled;
  } cases[] = {
      {"neither has an epoch", std::nullopt, std::nullopt, true},
      {"the message has none", Uuid::random(), std::nullopt, false},
      {"an earlier connection's", Uuid::random(), old, false},
      {"an epoch the peer never had", std::nullopt, old, false},
  };
  for (const auto& c2 : cases) {
    if (c2.recorded) {
      coordinator_->connected(c, *c2.recorded);
    } else {
      coordinator_->disconnected(c);
    }
    WireMessage message = request(WireCommand::appCatalogue);
    message.epoch = c2.stamped;
    const auto before = sent(c, WireCommand::appDenied).size();
    arrive(c, message, false);
    EXPECT_EQ(sent(c, WireCommand::appDenied).size() - before, c2.handled ? 1u : 0u) << c2.name;
  }
  coordinator_->connected(c, old);
  WireMessage current = request(WireCommand::appCatalogue);
  current.epoch = old;
  arrive(c, current, false);
  EXPECT_EQ(sent(c, WireCommand::appDenied).size(), 2u) << "the current connection's message is handled";
}

TEST_F(RemoteApplicationDispatchTest, ACatalogueRequestIsAnsweredWithItsTokenAndWatchedUntilReplaced) {
  const Uuid first = Uuid::random();
  arrive(a_, request(WireCommand::appCatalogue, first));
  auto replies = sent(a_, WireCommand::appCatalogueResult);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].transfer, first);
  EXPECT_EQ(replies[0].appVersion, 1);
  EXPECT_EQ(*replies[0].remoteApps, (std::vector<RemoteApplication>{{"org.example.Editor", "Editor"}}));

  const Uuid second = Uuid::random();
  arrive(a_, request(WireCommand::appCatalogue, second));
  arrive(b_, request(WireCommand::appCatalogue, first));
  applications_->notify(platform::RunningApplications::Notice::launched);
  settle();
  EXPECT_EQ(sent(a_, WireCommand::appCatalogueResult).back().transfer, second);
  EXPECT_EQ(sent(b_, WireCommand::appCatalogueResult).back().transfer, first);
  EXPECT_EQ(sent(a_, WireCommand::appCatalogueResult).size(), 3u);
  applications_->notify(platform::RunningApplications::Notice::activated);
  settle();
  EXPECT_EQ(sent(a_, WireCommand::appCatalogueResult).size(), 3u) << "activation changes no catalogue";
}

// A flood of one peer's catalogue and window-list requests costs the main
// queue one turn at a time and is answered once for each request, with its
// newest token; what the peer sends meanwhile keeps its order.
TEST_F(RemoteApplicationDispatchTest, AFloodOfRequestsIsCoalescedAndAnsweredWithTheNewest) {
  Uuid catalogueToken, windowsToken;
  for (int i = 0; i < 2500; ++i) {
    WireMessage message = i % 2 == 0 ? request(WireCommand::appCatalogue) : windowsRequest("org.example.Editor");
    (i % 2 == 0 ? catalogueToken : windowsToken) = *message.transfer;
    message.epoch = epochA_;
    lane_.hooks_.message(a_, message);
  }
  EXPECT_EQ(main_.pendingCount(), 1u) << "one turn of the main queue waits, not 2,500";
  settle();
  const auto catalogues = sent(a_, WireCommand::appCatalogueResult);
  const auto lists = sent(a_, WireCommand::appWindowsResult);
  ASSERT_EQ(catalogues.size(), 1u);
  EXPECT_EQ(catalogues.front().transfer, catalogueToken);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists.front().transfer, windowsToken);
}

TEST_F(RemoteApplicationDispatchTest, CatalogueRequestsWithoutTokenOrRightAreDeniedWithTheirSession) {
  const Uuid session = Uuid::random();
  WireMessage untokened = request(WireCommand::appCatalogue, std::nullopt);
  untokened.lease = session;
  arrive(a_, untokened);
  ASSERT_EQ(sent(a_, WireCommand::appDenied).size(), 1u);
  EXPECT_EQ(sent(a_, WireCommand::appDenied)[0].lease, session);

  coordinator_->authorize({b_}, {a_, b_});
  arrive(a_, request(WireCommand::appCatalogue));
  EXPECT_EQ(sent(a_, WireCommand::appDenied).size(), 2u);
  EXPECT_EQ(sent(a_, WireCommand::appDenied)[1].lease, std::nullopt);
  EXPECT_TRUE(sent(a_, WireCommand::appCatalogueResult).empty());
}

TEST_F(RemoteApplicationDispatchTest, WindowRequestsNeedBothRightsAndASharedBundle) {
  const struct {
    const char* name;
    bool screen;
    bool input;
    std::optional<std::string> bundle;
  } cases[] = {
      {"screen only", true, false, "org.example.Editor"},
      {"control only", false, true, "org.example.Editor"},
      {"no bundle", true, true, std::nullopt},
      {"a generated viewer in capitals", true, true, "COM.BRIGHTWERKS.QUANDREL.REMOTEAPP.Editor"},
      {"an identifier of 256 bytes", true, true, std::string(256, 'e')},
  };
  for (const auto& c : cases) {
    coordinator_->authorize(c.screen ? std::set<Uuid>{a_} : std::set<Uuid>{},
                            c.input ? std::set<Uuid>{a_} : std::set<Uuid>{});
    WireMessage message = request(WireCommand::appWindows);
    if (c.bundle) message.appBundleID = *c.bundle;
    message.lease = Uuid::random();
    const auto before = sent(a_, WireCommand::appDenied).size();
    arrive(a_, message);
    const auto denials = sent(a_, WireCommand::appDenied);
    ASSERT_EQ(denials.size(), before + 1) << c.name;
    EXPECT_EQ(denials.back().lease, std::nullopt) << c.name << ": a window refusal names no session";
    EXPECT_TRUE(coordinator_->host().inspect().watched.empty()) << c.name;
  }
  coordinator_->authorize({a_}, {a_});
  arrive(a_, windowsRequest("org.example.Editor", std::nullopt));
  EXPECT_TRUE(coordinator_->host().inspect().watched.empty()) << "without a token nothing is watched";
  EXPECT_EQ(sentCount(), std::size(cases)) << "and nothing answered";
}

TEST_F(RemoteApplicationDispatchTest, SixteenApplicationsAreWatchedAtMostOverAllPeers) {
  std::map<std::string, Uuid> tokens;
  for (int i = 0; i < 16; ++i) {
    const std::string bundle = "org.example.App" + std::to_string(i);
    tokens[bundle] = Uuid::random();
    arrive(i % 2 == 0 ? a_ : b_, windowsRequest(bundle, tokens[bundle]));
  }
  ASSERT_EQ(coordinator_->host().inspect().watched.at(a_).size() + coordinator_->host().inspect().watched.at(b_).size(),
            16u);
  const auto answered = sentCount();
  arrive(a_, windowsRequest("org.example.Seventeenth"));
  EXPECT_EQ(sentCount(), answered) << "a seventeenth is ignored without an answer";
  EXPECT_FALSE(coordinator_->host().inspect().watched.at(a_).contains("org.example.Seventeenth"));

  windows_->setWindows({window(11, "org.example.App0")});
  const Uuid renewed = Uuid::random();
  arrive(a_, windowsRequest("org.example.App0", renewed));
  const auto lists = sent(a_, WireCommand::appWindowsResult);
  ASSERT_FALSE(lists.empty());
  EXPECT_EQ(lists.back().transfer, renewed) << "one of the sixteen again is listed at once";
  EXPECT_EQ(lists.back().remoteWindows->size(), 1u);
}

TEST_F(RemoteApplicationDispatchTest, BringingForwardIsRememberedPerRequestAndUnwatchingTheLastStopsTheRescan) {
  const std::string key = a_.toString() + ":org.example.Editor";
  const Uuid token = Uuid::random();
  // Held in the inventory queue: the request stays pending there.
  lane_.hooks_.message(a_, [&] {
    WireMessage m = windowsRequest("org.example.Editor", token, true);
    m.epoch = epochA_;
    return m;
  }());
  main_.drain();
  EXPECT_EQ(coordinator_->host().inspect().pendingWindowRestores, (std::map<std::string, Uuid>{{key, token}}));
  arrive(a_, windowsRequest("org.example.Editor", Uuid::random(), false));
  EXPECT_TRUE(coordinator_->host().inspect().pendingWindowRestores.empty());
  EXPECT_TRUE(coordinator_->host().inspect().rescanning);

  WireMessage unwatch(WireCommand::appUnwatch);
  unwatch.appBundleID = std::string("org.example.Editor");
  arrive(a_, unwatch);
  EXPECT_TRUE(coordinator_->host().inspect().watched.empty());
  EXPECT_FALSE(coordinator_->host().inspect().rescanning);
  EXPECT_EQ(clock_.pendingCount(), 0u);
}

// A watched application is listed again when the window services report a
// change, at most once a second; on a still desktop never. Without such
// reports it is listed every second. Either way only changes are sent.
TEST_F(RemoteApplicationDispatchTest, WatchedApplicationsAreListedAgainOnChangesAndOnlyChangesAreSent) {
  for (const bool reported : {true, false}) {
    SCOPED_TRACE(reported ? "changes reported" : "changes unheard");
    lane_.sent.clear();
    windows_->setWindowsWatchable(reported);
    windows_->setWindows({window(11, "org.example.Editor")});
    arrive(a_, windowsRequest("org.example.Editor"));
    ASSERT_EQ(sent(a_, WireCommand::appWindowsResult).size(), 1u);
    const int listings = windows_->listingCount();
    clock_.advance(10);
    settle();
    EXPECT_EQ(windows_->listingCount() > listings, !reported) << "a still desktop is listed only without reports";
    EXPECT_EQ(sent(a_, WireCommand::appWindowsResult).size(), 1u) << "an unchanged list is not sent again";
    windows_->putWindow(window(12, "org.example.Editor"));
    settle();
    clock_.advance(RemoteApplicationHost::kRescanInterval);
    settle();
    const auto lists = sent(a_, WireCommand::appWindowsResult);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[1].remoteWindows->size(), 2u);
    // Changes in quick succession make one more listing a second later.
    const int before = windows_->listingCount();
    for (std::uint32_t id = 13; id < 18; ++id) windows_->putWindow(window(id, "org.example.Editor"));
    settle();
    clock_.advance(RemoteApplicationHost::kRescanInterval);
    settle();
    EXPECT_EQ(windows_->listingCount(), before + 1);
    arrive(a_, windowsRequest("org.example.Editor"));
    EXPECT_EQ(sent(a_, WireCommand::appWindowsResult).size(), 4u) << "a new request is answered even unchanged";
    WireMessage unwatch(WireCommand::appUnwatch);
    unwatch.appBundleID = "org.example.Editor";
    arrive(a_, unwatch);
  }
}

TEST_F(RemoteApplicationDispatchTest, AWindowThatCannotBeCapturedIsUnavailableAndFocusIsRefused) {
  const Uuid session = Uuid::random();
  WireMessage start(WireCommand::appStart);
  start.lease = session;
  start.appBundleID = std::string("org.example.Editor");
  start.appWindowID = 11;
  arrive(a_, start);
  ASSERT_EQ(sent(a_, WireCommand::appUnavailable).size(), 1u);
  EXPECT_EQ(sent(a_, WireCommand::appUnavailable)[0].lease, session);

  WireMessage focus(WireCommand::appFocus);
  focus.lease = session;
  arrive(a_, focus);
  ASSERT_EQ(sent(a_, WireCommand::appDenied).size(), 1u);
  EXPECT_EQ(sent(a_, WireCommand::appDenied)[0].lease, session);

  coordinator_->authorize({a_}, {});
  arrive(a_, start);
  EXPECT_EQ(sent(a_, WireCommand::appDenied).size(), 2u) << "without the control right: refused";
  for (WireCommand kind : {WireCommand::appRefresh, WireCommand::appResize, WireCommand::appFrameACK,
                           WireCommand::appBlur, WireCommand::appEnd}) {
    WireMessage about(kind);
    about.lease = session;
    arrive(a_, about);
  }
  EXPECT_EQ(sentCount(), 3u) << "requests about a stream that does not exist are ignored";
}

TEST_F(RemoteApplicationDispatchTest, AFailedSendIsReportedOncePerMessage) {
  lane_.open = false;
  arrive(a_, request(WireCommand::appCatalogue));
  arrive(a_, request(WireCommand::appCatalogue));
  EXPECT_EQ(statuses_, (std::vector<std::pair<Uuid, RemoteAppStatus>>{{a_, RemoteAppStatus::channelReconnecting},
                                                                      {a_, RemoteAppStatus::channelReconnecting}}));
}

}  // namespace
}  // namespace quandrel

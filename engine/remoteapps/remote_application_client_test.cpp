#include <gtest/gtest.h>

#include "engine/remoteapps/remote_application_test_fixture.h"

namespace quandrel {
namespace {

using testing_apps::RemoteApplicationTest;

using testing_apps::kEditor;

class RemoteApplicationViewingTest : public RemoteApplicationTest {
protected:
  // The token of the latest catalogue request to `peer`.
  Uuid catalogueToken(const Uuid& peer) const { return *sent(peer, WireCommand::appCatalogue).back().transfer; }
  Uuid windowsToken(const Uuid& peer) const { return *sent(peer, WireCommand::appWindows).back().transfer; }

  WireMessage catalogue(const Uuid& token, std::vector<RemoteApplication> apps) const {
    WireMessage message(WireCommand::appCatalogueResult);
    message.transfer = token;
    message.remoteApps = std::move(apps);
    message.appVersion = 1;
    return message;
  }
  static RemoteApplicationWindow remoteWindow(std::uint32_t id, std::string bundle = kEditor) {
    return RemoteApplicationWindow{id, std::move(bundle), "Document", {0, 0, 800, 600}, std::nullopt, std::nullopt};
  }
  WireMessage windowList(const Uuid& token, std::vector<RemoteApplicationWindow> windows,
                         std::optional<Bytes> icon = std::nullopt) const {
    WireMessage message(WireCommand::appWindowsResult);
    message.transfer = token;
    message.appBundleID = std::string(kEditor);
    message.remoteWindows = std::move(windows);
    if (icon) message.data = *icon;
    return message;
  }
  static std::vector<RemoteApplication> apps(std::size_t count) {
    std::vector<RemoteApplication> made;
    for (std::size_t i = 0; i < count; ++i) made.push_back({"org.example.App" + std::to_string(i), "App"});
    return made;
  }
};

TEST_F(RemoteApplicationViewingTest, TheLatestCatalogueIsTakenAsOftenAsItComesWithoutGeneratedViewers) {
  coordinator_->client().requestCatalogue(a_);
  const Uuid old = catalogueToken(a_);
  coordinator_->client().requestCatalogue(a_);
  const Uuid latest = catalogueToken(a_);
  arrive(a_, catalogue(old, apps(1)));
  EXPECT_TRUE(catalogues_.empty()) << "a replaced request's answer is ignored";
  arrive(a_, catalogue(latest, {{kEditor, "Editor"}, {"com.brightwerks.quandrel.remoteapp.Editor", "Viewer"}}));
  arrive(a_, catalogue(latest, {}));
  ASSERT_EQ(catalogues_.size(), 2u);
  EXPECT_EQ(catalogues_[0].second, (std::vector<RemoteApplication>{{kEditor, "Editor"}}));
  EXPECT_TRUE(catalogues_[1].second.empty()) << "an empty catalogue is delivered and answers the request";
  clock_.advance(RemoteApplicationClient::kReplyTimeout);
  EXPECT_TRUE(statuses_.empty()) << "answered requests time out silently, so does a replaced one";
}

// Bad input from a peer is refused as a whole and changes nothing.
TEST_F(RemoteApplicationViewingTest, AMalformedCatalogueIsRefusedAsAWhole) {
  coordinator_->client().requestCatalogue(a_);
  const Uuid token = catalogueToken(a_);
  auto duplicated = apps(2);
  duplicated[1].id = duplicated[0].id;
  auto invalid = apps(2);
  invalid[1].name = "";
  const struct {
    const char* name;
    WireMessage message;
  } cases[] = {
      {"129 entries", catalogue(token, apps(129))},
      {"10,000 entries", catalogue(token, apps(10000))},
      {"a repeated identifier", catalogue(token, duplicated)},
      {"an invalid entry", catalogue(token, invalid)},
      {"no list",
       [&] {
         WireMessage m = catalogue(token, {});
         m.remoteApps = std::nullopt;
         return m;
       }()},
      {"no token", catalogue(Uuid::random(), apps(1))},
  };
  for (const auto& c : cases) arrive(a_, c.message);
  EXPECT_TRUE(catalogues_.empty());
  arrive(a_, catalogue(token, apps(128)));
  ASSERT_EQ(catalogues_.size(), 1u);
  EXPECT_EQ(catalogues_[0].second.size(), 128u);
}

TEST_F(RemoteApplicationViewingTest, AnUnansweredRequestIsReportedOnceAfterFiveSecondsAndALateAnswerStillCounts) {
  coordinator_->client().requestCatalogue(a_);
  coordinator_->client().open(kEditor, b_, false);
  clock_.advance(RemoteApplicationClient::kReplyTimeout - 0.01);
  EXPECT_TRUE(statuses_.empty());
  clock_.advance(0.01);
  EXPECT_EQ(statuses_, (std::vector<std::pair<Uuid, RemoteAppStatus>>{{a_, RemoteAppStatus::noAnswer},
                                                                      {b_, RemoteAppStatus::noAnswer}}));
  arrive(b_, windowList(windowsToken(b_), {remoteWindow(1)}));
  EXPECT_EQ(windowLists_.size(), 1u);
}

TEST_F(RemoteApplicationViewingTest, OpeningAsksForTheWindowListAndAtMostEightApplicationsAreOpen) {
  coordinator_->client().open("COM.BRIGHTWERKS.QUANDREL.REMOTEAPP.Editor", a_, true);
  coordinator_->client().open("", a_, true);
  EXPECT_EQ(sentCount(), 0u) << "viewers and invalid identifiers are never opened";
  for (int i = 0; i < 8; ++i) {
    std::string bundle = "org.example.App";
    bundle += std::to_string(i);
    coordinator_->client().open(bundle, i < 4 ? a_ : b_, i == 0);
  }
  const auto first = sent(a_, WireCommand::appWindows);
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[0].appVisible, true);
  EXPECT_EQ(first[1].appVisible, false);
  coordinator_->client().open("org.example.Ninth", a_, false);
  EXPECT_EQ(statuses_.back(), (std::pair{a_, RemoteAppStatus::tooManyApplications}));
  EXPECT_EQ(sent(a_, WireCommand::appWindows).size(), 4u);
  coordinator_->client().open("org.example.App0", a_, false);
  const auto again = sent(a_, WireCommand::appWindows);
  ASSERT_EQ(again.size(), 5u) << "one of the eight opens again";
  EXPECT_NE(again.back().transfer, first[0].transfer);
}

TEST_F(RemoteApplicationViewingTest, TheLatestWindowListIsTakenAndReplacesTheApplicationsWindows) {
  coordinator_->client().open(kEditor, a_, false);
  const Uuid old = windowsToken(a_);
  coordinator_->client().open(kEditor, a_, false);
  const Uuid token = windowsToken(a_);
  arrive(a_, windowList(old, {remoteWindow(1)}));
  EXPECT_TRUE(windowLists_.empty());
  const std::size_t limit = RemoteApplicationClient::kMaximumIconBytes;
  const WireMessage largest = windowList(token, {remoteWindow(1), remoteWindow(2)}, Bytes(limit, 1));
  EXPECT_LE(largest.encodeJson().size(), RemoteAppIcon::kMessageLimit)
      << "a list with the largest icon fits the lane's message";
  arrive(a_, largest);
  arrive(a_, windowList(token, {remoteWindow(2)}, Bytes(limit + 1, 1)));
  ASSERT_EQ(windowLists_.size(), 2u);
  EXPECT_EQ(windowLists_[0].icon->size(), limit);
  EXPECT_FALSE(windowLists_[1].icon) << "a larger icon is left out, the list taken";
  EXPECT_EQ(coordinator_->client().inspect().windows.at(a_).size(), 1u);
}

TEST_F(RemoteApplicationViewingTest, AMalformedWindowListIsRefusedAsAWhole) {
  coordinator_->client().open(kEditor, a_, false);
  const Uuid token = windowsToken(a_);
  std::vector<RemoteApplicationWindow> many;
  for (std::uint32_t id = 1; id <= 33; ++id) many.push_back(remoteWindow(id));
  std::vector<RemoteApplicationWindow> huge;
  for (std::uint32_t id = 1; id <= 10000; ++id) huge.push_back(remoteWindow(id));
  auto overlong = remoteWindow(1);
  overlong.title = std::string(1025, 't');
  const struct {
    const char* name;
    WireMessage message;
  } cases[] = {
      {"33 windows", windowList(token, many)},
      {"10,000 windows", windowList(token, huge)},
      {"a repeated window number", windowList(token, {remoteWindow(1), remoteWindow(1)})},
      {"another application's window", windowList(token, {remoteWindow(1), remoteWindow(2, "org.example.Other")})},
      {"a title of 1025 bytes", windowList(token, {overlong})},
      {"an application not opened",
       [&] {
         WireMessage m = windowList(token, {remoteWindow(1)});
         m.appBundleID = std::string("org.example.Other");
         return m;
       }()},
  };
  for (const auto& c : cases) arrive(a_, c.message);
  EXPECT_TRUE(windowLists_.empty());
  EXPECT_FALSE(coordinator_->client().inspect().windows.contains(a_));
}

// Titles are plain text: control characters are the viewer's to show
// safely; a record the JSON form cannot carry never arrives.
TEST_F(RemoteApplicationViewingTest, ListsThatCannotBeReadNeverArrive) {
  const std::string badUtf8 =
      R"({"kind":"appWindowsResult","version":1,"appBundleID":"org.example.Editor","remoteWindows":[{"id":1,"bundleID":"org.example.Editor","title":")" +
      std::string("\xFF") + R"(","bounds":{"x":0,"y":0,"width":800,"height":600}}]})";
  const std::string wrongType = R"({"kind":"appCatalogueResult","version":1,"remoteApps":[{"id":5,"name":"App"}]})";
  for (const std::string& text : {badUtf8, wrongType}) {
    EXPECT_THROW(WireMessage::decodeJson(ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
                 json::DecodeError)
        << text;
  }
  coordinator_->client().open(kEditor, a_, false);
  auto controlled = remoteWindow(1);
  controlled.title = "line\nbreak\x07";
  arrive(a_, windowList(windowsToken(a_), {controlled}));
  ASSERT_EQ(windowLists_.size(), 1u);
  EXPECT_EQ(windowLists_[0].windows[0].title, "line\nbreak\x07");
}

TEST_F(RemoteApplicationViewingTest, ClosingAnApplicationSilencesItsTimeoutAndUnwatchesIt) {
  coordinator_->client().open(kEditor, a_, false);
  coordinator_->client().closeApplication(kEditor, a_);
  const auto unwatch = sent(a_, WireCommand::appUnwatch);
  ASSERT_EQ(unwatch.size(), 1u);
  EXPECT_EQ(unwatch[0].appBundleID, std::string(kEditor));
  clock_.advance(RemoteApplicationClient::kReplyTimeout);
  EXPECT_TRUE(statuses_.empty());
  EXPECT_TRUE(coordinator_->client().inspect().requested.at(a_).empty());
}

TEST_F(RemoteApplicationViewingTest, ARefusalIsReportedAnswersThePendingRequestsAndWithdrawsNone) {
  coordinator_->client().requestCatalogue(a_);
  coordinator_->client().open(kEditor, a_, false);
  coordinator_->client().requestCatalogue(b_);
  arrive(a_, WireMessage(WireCommand::appDenied));
  EXPECT_EQ(statuses_, (std::vector<std::pair<Uuid, RemoteAppStatus>>{{a_, RemoteAppStatus::notAllowed}}));
  clock_.advance(RemoteApplicationClient::kReplyTimeout);
  EXPECT_EQ(statuses_, (std::vector<std::pair<Uuid, RemoteAppStatus>>{{a_, RemoteAppStatus::notAllowed},
                                                                      {b_, RemoteAppStatus::noAnswer}}))
      << "the refused peer's requests do not time out; the other peer's does";
  arrive(a_, catalogue(catalogueToken(a_), apps(1)));
  EXPECT_EQ(catalogues_.size(), 1u) << "a late result is still taken";
}

TEST_F(RemoteApplicationViewingTest, ANewConnectionOrAnEndStartsThePeerAfresh) {
  coordinator_->client().requestCatalogue(a_);
  coordinator_->client().open(kEditor, a_, false);
  arrive(a_, windowList(windowsToken(a_), {remoteWindow(1)}));
  coordinator_->connected(a_, Uuid::random());
  EXPECT_EQ(closed_, std::vector<Uuid>{a_});
  const auto state = coordinator_->client().inspect();
  EXPECT_FALSE(state.catalogRequests.contains(a_));
  EXPECT_FALSE(state.requested.contains(a_));
  EXPECT_FALSE(state.windows.contains(a_));
  clock_.advance(RemoteApplicationClient::kReplyTimeout);
  EXPECT_TRUE(statuses_.empty()) << "a forgotten request does not time out";

  coordinator_->stop();
  EXPECT_TRUE(coordinator_->host().inspect().epochs.empty());
  EXPECT_EQ(closed_.size(), 3u);
  coordinator_->stop();
  EXPECT_EQ(closed_.size(), 3u) << "stopping again closes nothing more";
}

}  // namespace
}  // namespace quandrel

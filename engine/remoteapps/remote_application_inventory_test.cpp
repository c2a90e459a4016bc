#include <gtest/gtest.h>

#include "engine/remoteapps/remote_application_test_fixture.h"
#include "runtime/unicode.h"

namespace quandrel {
namespace {

using testing_apps::application;
using testing_apps::kOwnProcess;
using testing_apps::RemoteApplicationTest;
using testing_apps::window;

using testing_apps::kEditor;

class RemoteApplicationInventoryTest : public RemoteApplicationTest {
protected:
  // The list a fresh request of a's for the editor gets.
  std::vector<RemoteApplicationWindow> listed() {
    arrive(a_, windowsRequest(kEditor));
    const auto lists = sent(a_, WireCommand::appWindowsResult);
    if (lists.empty()) return {};
    return *lists.back().remoteWindows;
  }
  static std::vector<std::uint32_t> ids(const std::vector<RemoteApplicationWindow>& windows) {
    std::vector<std::uint32_t> found;
    for (const auto& w : windows) found.push_back(w.id);
    return found;
  }
};

TEST_F(RemoteApplicationInventoryTest, OnlyTheApplicationsShownDocumentWindowsOfShareableSizeAreListed) {
  auto narrow = window(2, kEditor);
  narrow.frame.width = 159.9;
  auto low = window(3, kEditor);
  low.frame.height = 99;
  auto above = window(4, kEditor);
  above.layer = 3;
  auto palette = window(5, kEditor);
  palette.kind = platform::WindowKind::utility;
  auto dialog = window(6, kEditor);
  dialog.kind = platform::WindowKind::dialog;
  auto minimised = window(7, kEditor);
  minimised.onScreen = false;
  minimised.minimized = true;
  auto invisible = window(8, kEditor);
  invisible.opacity = 0;
  auto viewer = window(9, kEditor);
  viewer.own = platform::OwnWindow::viewer;
  auto smallest = window(10, kEditor);
  smallest.frame.width = 160;
  smallest.frame.height = 100;
  windows_->setWindows({window(1, kEditor), narrow, low, above, palette, dialog, minimised, invisible, viewer, smallest,
                        window(20, "org.example.Other")});
  EXPECT_EQ(ids(listed()), (std::vector<std::uint32_t>{1, 6, 10}));
}

TEST_F(RemoteApplicationInventoryTest, TheFirstThirtyTwoAreDescribedWithCutTitlesAndTheScreensScale) {
  std::vector<platform::AccessWindow> many;
  for (std::uint32_t id = 1; id <= 40; ++id) many.push_back(window(id, kEditor));
  many[0].title = std::nullopt;
  many[1].title = std::string(300, 't');
  std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  std::string emoji;
  for (int i = 0; i < 256; ++i) emoji += family;
  many[2].title = emoji;
  many[3].title = std::string("bad \xFF byte");
  windows_->setWindows(many);
  windows_->setBackingScale(2);
  const auto windows = listed();
  ASSERT_EQ(windows.size(), 32u);
  EXPECT_EQ(windows.front().id, 1u);
  EXPECT_EQ(windows.back().id, 32u);
  EXPECT_EQ(windows[0].title, "Window");
  EXPECT_EQ(windows[1].title, std::string(256, 't'));
  EXPECT_LE(windows[2].title.size(), 1024u) << "a long emoji title never invalidates its window";
  EXPECT_EQ(windows[2].title.size() % family.size(), 0u);
  EXPECT_TRUE(isValidUtf8(windows[3].title));
  for (const auto& w : windows) {
    EXPECT_TRUE(w.isValid()) << w.id;
    EXPECT_EQ(w.backingScale, 2.0);
    EXPECT_EQ(w.titleInset, std::nullopt);
    EXPECT_EQ(w.bundleID, kEditor);
  }
}

TEST_F(RemoteApplicationInventoryTest, ThisProgramsWindowsAreListedOnlyWhenTitledAsTheTestFixture) {
  auto own = window(1, kEditor, kOwnProcess);
  own.title = "Fixture";
  auto marked = window(2, kEditor);
  marked.own = platform::OwnWindow::program;
  marked.title = "Other";
  windows_->setWindows({own, marked, window(3, kEditor)});
  EXPECT_EQ(ids(listed()), (std::vector<std::uint32_t>{3}));
  RemoteApplicationCoordinatorTestAccess::setFixtureTitle(*coordinator_, "Fixture");
  EXPECT_EQ(ids(listed()), (std::vector<std::uint32_t>{1, 3}));
}

TEST_F(RemoteApplicationInventoryTest, AWindowThatGoesAwayBetweenListingAndReadingIsSkipped) {
  windows_->setWindows({window(1, kEditor), window(2, kEditor)});
  windows_->afterListing([this] { windows_->removeWindow(1); });
  EXPECT_EQ(ids(listed()), (std::vector<std::uint32_t>{2}));
}

TEST_F(RemoteApplicationInventoryTest, OneInventoryRunsPerPeerAndApplicationAndTheNewerTokenIsAnsweredRightAfter) {
  windows_->setWindows({window(1, kEditor)});
  WireMessage first = windowsRequest(kEditor);
  first.epoch = epochA_;
  lane_.hooks_.message(a_, first);
  main_.drain();
  const Uuid newer = Uuid::random();
  WireMessage second = windowsRequest(kEditor, newer);
  second.epoch = epochA_;
  lane_.hooks_.message(a_, second);
  main_.drain();
  EXPECT_EQ(windows_->listingCount(), 0);
  settle();
  EXPECT_EQ(windows_->listingCount(), 2) << "the second request waited for the running inventory";
  const auto lists = sent(a_, WireCommand::appWindowsResult);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].transfer, newer);
}

TEST_F(RemoteApplicationInventoryTest, RequestsForSeveralPeersShareOneListing) {
  windows_->setWindows({window(1, kEditor)});
  for (const Uuid& peer : {a_, b_}) {
    WireMessage message = windowsRequest(kEditor);
    message.epoch = peer == a_ ? epochA_ : epochB_;
    lane_.hooks_.message(peer, message);
  }
  settle();
  EXPECT_EQ(windows_->listingCount(), 1);
  EXPECT_EQ(sent(a_, WireCommand::appWindowsResult).size(), 1u);
  EXPECT_EQ(sent(b_, WireCommand::appWindowsResult).size(), 1u);
}

// A result is dropped when what it was for has changed meanwhile.
TEST_F(RemoteApplicationInventoryTest, StaleResultsAreDropped) {
  windows_->setWindows({window(1, kEditor)});
  const struct {
    const char* name;
    std::function<void()> meanwhile;
  } cases[] = {
      {"the peer reconnected", [&] { coordinator_->connected(a_, Uuid::random()); }},
      {"the application was unwatched",
       [&] {
         WireMessage unwatch(WireCommand::appUnwatch);
         unwatch.appBundleID = std::string(kEditor);
         unwatch.epoch = epochA_;
         lane_.hooks_.message(a_, unwatch);
         main_.drain();
       }},
      {"sharing stopped", [&] { coordinator_->stop(); }},
      {"the control right was lost",
       [&] {
         coordinator_->authorize({a_, b_}, {b_});
       }},
      {"the screen right was lost",
       [&] {
         coordinator_->authorize({b_}, {a_, b_});
       }},
  };
  for (const auto& c : cases) {
    coordinator_->connected(a_, epochA_);
    coordinator_->authorize({a_, b_}, {a_, b_});
    WireMessage message = windowsRequest(kEditor);
    message.epoch = epochA_;
    lane_.hooks_.message(a_, message);
    main_.drain();  // the listing waits in the inventory queue
    c.meanwhile();
    settle();
    EXPECT_TRUE(sent(a_, WireCommand::appWindowsResult).empty()) << c.name;
    EXPECT_TRUE(coordinator_->host().inspect().pendingInventories.empty()) << c.name;
  }
}

TEST_F(RemoteApplicationInventoryTest, APeerThatLosesARightIsDroppedFromTheWatchedListsAtOnce) {
  windows_->setWindows({window(1, kEditor)});
  arrive(a_, windowsRequest(kEditor));
  arrive(b_, windowsRequest(kEditor));
  arrive(a_, request(WireCommand::appCatalogue));
  coordinator_->authorize({b_}, {a_, b_});
  const auto state = coordinator_->host().inspect();
  EXPECT_FALSE(state.watched.contains(a_));
  EXPECT_FALSE(state.sentInventories.contains(a_));
  EXPECT_FALSE(state.catalogueWatchers.contains(a_)) << "no screen right, no more catalogues";
  EXPECT_TRUE(state.watched.contains(b_));
  coordinator_->authorize({b_}, {});
  EXPECT_TRUE(coordinator_->host().inspect().watched.empty());
  EXPECT_FALSE(coordinator_->host().inspect().rescanning);
  windows_->putWindow(window(2, kEditor));
  clock_.advance(3);
  settle();
  EXPECT_EQ(sent(a_, WireCommand::appWindowsResult).size(), 1u);
  EXPECT_EQ(sent(b_, WireCommand::appWindowsResult).size(), 1u);
}

TEST_F(RemoteApplicationInventoryTest, BringingForwardAnApplicationWithoutShownWindowsRestoresItsMinimisedOnes) {
  auto minimised = window(1, kEditor);
  minimised.onScreen = false;
  minimised.minimized = true;
  windows_->setWindows({minimised, window(2, "org.example.Other")});
  arrive(a_, windowsRequest(kEditor, Uuid::random(), true));
  ASSERT_EQ(sent(a_, WireCommand::appWindowsResult).size(), 1u);
  EXPECT_TRUE(sent(a_, WireCommand::appWindowsResult)[0].remoteWindows->empty());
  EXPECT_EQ(windows_->activationRequests(), (std::vector<std::uint32_t>{1}));
  EXPECT_TRUE(coordinator_->host().inspect().pendingWindowRestores.empty()) << "consumed by its first result";
  clock_.advance(1);
  settle();
  const auto lists = sent(a_, WireCommand::appWindowsResult);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[1].remoteWindows->size(), 1u) << "the restored window arrives with the rescan";
  EXPECT_EQ(windows_->activationRequests().size(), 1u);
}

TEST_F(RemoteApplicationInventoryTest, TheIconGoesAlongOnlyWhileTheListStaysWithinItsLimit) {
  windows_->setWindows({window(1, kEditor)});
  applications_->setIcon(kEditor, Bytes(1000, 0x42));
  listed();
  auto lists = sent(a_, WireCommand::appWindowsResult);
  ASSERT_TRUE(lists.back().data);
  EXPECT_EQ(lists.back().data->size(), 1000u);
  // Base64 makes 48,000 bytes about 64,000: with the rest over the limit.
  applications_->setIcon(kEditor, Bytes(48900, 0x42));
  listed();
  lists = sent(a_, WireCommand::appWindowsResult);
  EXPECT_FALSE(lists.back().data);
  EXPECT_LE(lists.back().encodeJson().size(), RemoteApplicationHost::kLargestWindowListMessage);
}

TEST_F(RemoteApplicationInventoryTest, WithoutAWindowManagerEveryRequestIsRefused) {
  windows_->setWindowManagerPresent(false);
  applications_->notify(platform::RunningApplications::Notice::windowManagerChanged);
  std::vector<bool> reported;
  coordinator_->host().onSharingAvailability = [&](bool available) { reported.push_back(available); };
  settle();
  EXPECT_FALSE(coordinator_->host().sharingAvailable());
  arrive(a_, windowsRequest(kEditor));
  arrive(a_, request(WireCommand::appCatalogue));
  EXPECT_EQ(sent(a_, WireCommand::appDenied).size(), 2u);
  EXPECT_TRUE(sent(a_, WireCommand::appCatalogueResult).empty());

  windows_->setWindowManagerPresent(true);
  applications_->notify(platform::RunningApplications::Notice::windowManagerChanged);
  settle();
  EXPECT_TRUE(coordinator_->host().sharingAvailable());
  EXPECT_EQ(reported, std::vector<bool>{true});
}

TEST_F(RemoteApplicationInventoryTest, OnlyTheListedApplicationsAreDiagnosed) {
  windows_->setWindows({window(1, "org.gnome.TextEditor")});
  applications_->setApplications({application("org.gnome.TextEditor", "Text Editor")});
  coordinator_->host().diagnoseWindowInventory(kEditor);
  settle();
  EXPECT_EQ(windows_->listingCount(), 0);
  coordinator_->host().diagnoseWindowInventory("org.gnome.TextEditor");
  settle();
  EXPECT_EQ(windows_->listingCount(), 1);
  EXPECT_EQ(sentCount(), 0u) << "a diagnosis tells no peer";
}

TEST_F(RemoteApplicationInventoryTest, ACatalogueGoesOnlyToAConnectedPeerWithTheScreenRight) {
  applications_->setApplications({application(kEditor, "Editor")});
  arrive(a_, request(WireCommand::appCatalogue));
  ASSERT_EQ(sent(a_, WireCommand::appCatalogueResult).size(), 1u);
  coordinator_->disconnected(a_);
  applications_->notify(platform::RunningApplications::Notice::terminated);
  settle();
  EXPECT_EQ(sent(a_, WireCommand::appCatalogueResult).size(), 1u);
}

}  // namespace
}  // namespace quandrel

#include "platform/fake/fake_platform.h"

#include <gtest/gtest.h>

#include "runtime/main_queue.h"

namespace quandrel::platform {
namespace {

const std::vector<DiscoveredService> kDesk = {{"Desk", "_quandrel._tcp", "local.", "10.0.0.2", 42470}};

TEST(FakePlatform, CallbacksArriveOnTheServicesExecutorNeverInline) {
  FakePlatform platform;
  DrainableMainQueue laneQueue;
  DrainableMainQueue otherQueue;
  auto discovery = platform.createServiceDiscovery(laneQueue);
  auto otherDiscovery = platform.createServiceDiscovery(otherQueue);
  ASSERT_TRUE(discovery && otherDiscovery);
  std::vector<std::string> seen;
  auto browse = (*discovery)->browse("_quandrel._tcp", [&](const auto& results) {
    EXPECT_TRUE(laneQueue.isCurrent());
    seen.push_back("lane " + results.at(0).instanceName);
  });
  auto other = (*otherDiscovery)->browse("_quandrel._tcp", [&](const auto&) { seen.push_back("other"); });

  platform.serviceDiscovery().deliver("_quandrel._tcp", kDesk);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(laneQueue.drain(), 1u);
  EXPECT_EQ(seen, std::vector<std::string>{"lane Desk"});
  otherQueue.drain();
  EXPECT_EQ(seen.size(), 2u);
}

TEST(FakePlatform, DestroyedHandlesStaySilentEvenForCallbacksAlreadyPosted) {
  FakePlatform platform;
  DrainableMainQueue queue;
  auto discovery = std::move(*platform.createServiceDiscovery(queue));
  auto path = std::move(*platform.createNetworkPath(queue));
  int calls = 0;
  auto browse = discovery->browse(
      "_quandrel._tcp", [&](const auto&) { ++calls; }, [&](BrowseState, bool) { ++calls; });
  auto resolution = discovery->resolve({"Desk", "_quandrel._tcp", "local."}, [&](const auto&) { ++calls; });
  auto watch = path->watch([&](const NetworkPathUpdate&) { ++calls; });
  ASSERT_TRUE(watch);

  platform.serviceDiscovery().deliver("_quandrel._tcp", kDesk);
  platform.serviceDiscovery().deliverState("_quandrel._tcp", BrowseState::ready);
  platform.serviceDiscovery().completeResolution({"Desk", "_quandrel._tcp", "local."}, ResolvedService{"10.0.0.2", 1});
  platform.networkPath().push(NetworkPathUpdate{});
  EXPECT_EQ(queue.pendingCount(), 4u);
  browse.reset();
  resolution.reset();
  watch->reset();
  EXPECT_EQ(platform.networkPath().runningCount(), 0);
  EXPECT_EQ(platform.serviceDiscovery().activeBrowseCount(), 0u);
  queue.drain();
  EXPECT_EQ(calls, 0);
}

TEST(FakePlatform, DisplayChangesArePostedToTheServicesQueueAndStopWithTheWatch) {
  FakePlatform platform;
  DrainableMainQueue queue;
  auto displays = platform.createDisplayServices(queue);
  ASSERT_TRUE(displays);
  int reports = 0;
  auto watch = (*displays)->watchChanges([&] {
    EXPECT_TRUE(queue.isCurrent());
    ++reports;
  });
  ASSERT_TRUE(watch);
  DisplayConfiguration wide{.mainDisplay = 2,
                            .displays = {Display{.id = 2, .name = "Wide", .bounds = {0, 0, 2560, 1440}, .active = true}}};
  platform.displayServices().setConfiguration(wide);
  platform.displayServices().setConfiguration(wide);  // no change, no report
  EXPECT_EQ(reports, 0);
  queue.drain();
  EXPECT_EQ(reports, 1);
  EXPECT_EQ((*displays)->configuration(), wide);

  platform.displayServices().setConfiguration({});
  watch->reset();
  queue.drain();
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(platform.displayServices().runningWatchCount(), 0);
}

TEST(FakePlatform, CreationFailsWhileTheKnobSaysSo) {
  FakePlatform platform;
  DrainableMainQueue queue;
  platform.failCreation(FakePlatform::Service::serviceDiscovery, PlatformError::unavailable("no daemon"));
  auto failed = platform.createServiceDiscovery(queue);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), PlatformError::unavailable("no daemon"));
  platform.failCreation(FakePlatform::Service::serviceDiscovery, std::nullopt);
  EXPECT_TRUE(platform.createServiceDiscovery(queue));
  EXPECT_EQ(platform.creationCount(FakePlatform::Service::serviceDiscovery), 2);

  auto host = platform.createHostInfo();
  ASSERT_TRUE(host);
  platform.hostInfo().setComputerName("Studio");
  EXPECT_EQ((*host)->computerName(), "Studio");
  EXPECT_EQ((*host)->kernelRelease(), "6.1.0-test");
}

TEST(FakePlatform, NetworkPathWatchFailsWhileTheKnobSaysSo) {
  FakePlatform platform;
  DrainableMainQueue queue;
  auto path = std::move(*platform.createNetworkPath(queue));
  platform.networkPath().failWatches(PlatformError::failed("no netlink"));
  EXPECT_FALSE(path->watch([](const auto&) {}));
  platform.networkPath().failWatches(std::nullopt);
  EXPECT_TRUE(path->watch([](const auto&) {}));
  EXPECT_EQ(platform.networkPath().requestCount(), 2);
  EXPECT_EQ(platform.networkPath().startCount(), 1);
}

TEST(FakePlatform, ThePasteChordIsTakenOnlyWhileArmedAndReportedOnItsQueue) {
  FakePlatform platform;
  DrainableMainQueue queue;
  EXPECT_EQ(platform.pasteShortcut(), nullptr);
  auto shortcut = platform.createPasteShortcut(queue);
  ASSERT_TRUE(shortcut);
  FakePasteShortcut& fake = *platform.pasteShortcut();
  const PasteShortcut::Target files{7, 70, "Thunar", true};
  EXPECT_FALSE(fake.press(files));

  std::vector<PasteShortcut::Target> taken;
  auto arming = (*shortcut)->arm([](const PasteShortcut::Target& t) { return t.fileManager; },
                                 [&](const PasteShortcut::Target& t) { taken.push_back(t); });
  ASSERT_TRUE(arming);
  EXPECT_FALSE((*shortcut)->arm([](const auto&) { return true; }, [](const auto&) {}).has_value()) << "one at a time";
  EXPECT_FALSE(fake.press({8, 80, "Gedit", false}));
  EXPECT_TRUE(fake.press(files));
  EXPECT_TRUE(taken.empty()) << "never inline";
  queue.drain();
  EXPECT_EQ(taken, std::vector<PasteShortcut::Target>{files});

  // Ended with a report still posted: it never arrives.
  EXPECT_TRUE(fake.press(files));
  arming->reset();
  queue.drain();
  EXPECT_EQ(taken.size(), 1u);
  EXPECT_FALSE(fake.isArmed());
  EXPECT_FALSE(fake.press(files));
}

}  // namespace
}  // namespace quandrel::platform

namespace quandrel::platform {
namespace {

TEST(FakePlatform, ScreenCaptureFramesArePostedAndStopWithTheirStream) {
  FakePlatform platform;
  DrainableMainQueue queue;
  auto capture = platform.createScreenCapture(queue);
  ASSERT_TRUE(capture);
  ASSERT_TRUE(platform.screenCapture());
  int frames = 0;
  auto stream = (*capture)->createStream({CaptureTarget::Kind::display, 1}, {.width = 4, .height = 4},
                                         {.frame = [&](ScreenFrame) { ++frames; }});
  ASSERT_TRUE(stream);
  (*stream)->start(nullptr);
  EXPECT_TRUE(platform.screenCapture()->deliverFrame(FakeScreenCapture::solidFrame(4, 4)));
  EXPECT_EQ(frames, 0) << "never inline";
  queue.drain();
  EXPECT_EQ(frames, 1);
  EXPECT_TRUE(platform.screenCapture()->deliverFrame(FakeScreenCapture::solidFrame(4, 4)));
  stream->reset();
  queue.drain();
  EXPECT_EQ(frames, 1) << "a destroyed stream stays silent";

  platform.failCreation(FakePlatform::Service::screenCapture, PlatformError::unavailable("none"));
  EXPECT_FALSE(platform.createScreenCapture(queue));
}

}  // namespace
}  // namespace quandrel::platform

namespace quandrel::platform {
namespace {

TEST(FakePlatform, EveryFocusAnchorAndCursorSourceMadeIsTheOneFake) {
  FakePlatform platform;
  auto first = platform.createFocusAnchor();
  auto second = platform.createFocusAnchor();
  ASSERT_TRUE(first && second);
  ASSERT_TRUE((*first)->acquire());
  EXPECT_EQ((*second)->focused(), FakeFocusAnchor::kAnchor);
  EXPECT_EQ(platform.focusAnchor().acquireCount(), 1);

  platform.cursorShapeSource().show(FakeCursorShapeSource::Picture{.name = "left_ptr", .width = 1, .height = 1});
  auto source = platform.createCursorShapeSource();
  ASSERT_TRUE(source);
  EXPECT_EQ((*source)->current()->name, "left_ptr");

  platform.failCreation(FakePlatform::Service::focusAnchor, PlatformError::unavailable("no display"));
  EXPECT_FALSE(platform.createFocusAnchor());
  EXPECT_TRUE(platform.createCursorShapeSource());
}

}  // namespace
}  // namespace quandrel::platform

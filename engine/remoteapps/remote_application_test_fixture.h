#pragma once

// The coordinator on fakes: a lane that records what is sent and plays what
// arrives through the installed hooks, the fake window access and
// application registry, a manual scheduler and drainable main and inventory
// queues. Two peers, a and b, connected on their view lanes and allowed to
// view and operate this machine's applications.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/remoteapps/remote_application_coordinator.h"
#include "platform/fake/fake_input_sources.h"
#include "platform/fake/fake_running_applications.h"
#include "platform/fake/fake_window_access.h"

namespace quandrel {

// The one door to the coordinator's test-only setting.
class RemoteApplicationCoordinatorTestAccess {
public:
  static void setFixtureTitle(RemoteApplicationCoordinator& coordinator, std::optional<std::string> title) {
    coordinator.host().fixtureTitle_ = std::move(title);
  }
};

namespace testing_apps {

class FakeAppLane final : public RemoteAppLane {
public:
  void install(Hooks hooks) override { hooks_ = std::move(hooks); }
  void send(WireMessage message, const Uuid& peer, std::function<void(bool)> completion) override {
    sent.emplace_back(peer, message);
    if (completion) completion(open);
  }

  void sendFrame(Bytes record, const Uuid& peer, std::function<void(bool)> completion) override {
    frames.emplace_back(peer, std::move(record));
    frameCompletions.push_back(std::move(completion));
  }
  void sendInput(WireMessage message, const Uuid& peer) override { inputs.emplace_back(peer, std::move(message)); }

  Hooks hooks_;
  std::vector<std::pair<Uuid, WireMessage>> sent;
  std::vector<std::pair<Uuid, Bytes>> frames;
  std::vector<std::pair<Uuid, WireMessage>> inputs;
  // Completions of the frames sent, run by the test.
  std::vector<std::function<void(bool)>> frameCompletions;
  // Whether sends reach an open channel.
  bool open = true;
};

// Hides "the pointer" by recording it; the test plays the person here.
class RecordingCursorPresentation final : public SharedAppCursorPresentation {
public:
  void leave(const Uuid& session) override {
    calls.push_back("leave");
    hiddenFor = session;
  }
  void restore() override {
    calls.push_back("restore");
    if (hiddenFor) ++shown;
    hiddenFor.reset();
  }
  void setOnLocalActivity(std::function<void()> handler) override { onLocalActivity_ = std::move(handler); }
  // The person here moves their own mouse: the pointer shows again, then
  // the handler hears of it.
  void act() {
    if (hiddenFor) ++shown;
    hiddenFor.reset();
    if (onLocalActivity_) onLocalActivity_();
  }

  std::vector<std::string> calls;
  // The session the pointer is hidden for now, and how often a hidden
  // pointer was shown again.
  std::optional<Uuid> hiddenFor;
  int shown = 0;

private:
  std::function<void()> onLocalActivity_;
};

inline constexpr const char* kEditor = "org.example.Editor";
inline constexpr std::int32_t kOwnProcess = 4242;
inline constexpr std::int32_t kEditorProcess = 501;

// A shown document window of `application`.
inline platform::AccessWindow window(std::uint32_t id, std::string application, std::int32_t pid = kEditorProcess) {
  return platform::AccessWindow{.id = id,
                                .pid = pid,
                                .application = std::move(application),
                                .title = "Document " + std::to_string(id),
                                .frame = {100, 50, 800, 600},
                                .kind = platform::WindowKind::normal,
                                .onScreen = true};
}

inline platform::RunningApplication application(std::string identifier, std::string name) {
  return platform::RunningApplication{
      .identifier = std::move(identifier), .name = std::move(name), .processes = {kEditorProcess}, .regular = true};
}

class RemoteApplicationTest : public ::testing::Test {
protected:
  RemoteApplicationTest() {
    coordinator_->client().onCatalogue = [this](const Uuid& peer, const std::vector<RemoteApplication>& apps) {
      catalogues_.emplace_back(peer, apps);
    };
    coordinator_->client().onWindows = [this](const Uuid& peer, const std::string& bundle,
                                              const std::vector<RemoteApplicationWindow>& windows,
                                              const std::optional<Bytes>& icon) {
      windowLists_.push_back({peer, bundle, windows, icon});
    };
    coordinator_->client().onStatus = [this](const Uuid& peer, RemoteAppStatus status) {
      statuses_.emplace_back(peer, status);
    };
    coordinator_->onClosed = [this](const Uuid& peer) { closed_.push_back(peer); };
    coordinator_->connected(a_, epochA_);
    coordinator_->connected(b_, epochB_);
    coordinator_->authorize({a_, b_}, {a_, b_});
    closed_.clear();
  }

  struct WindowList {
    Uuid peer;
    std::string bundle;
    std::vector<RemoteApplicationWindow> windows;
    std::optional<Bytes> icon;
  };

  // Runs what the queues hold until all are quiet.
  void settle() {
    while (main_.drain() + inventory_.drain() + receiving_.drain() > 0) {
    }
  }

  // `message` arriving from `peer` on its current connection, as the lane
  // delivers it; true when the hook took it.
  bool arrive(const Uuid& peer, WireMessage message, bool stamp = true) {
    if (stamp) {
      const auto epochs = coordinator_->host().inspect().epochs;
      if (auto found = epochs.find(peer); found != epochs.end()) message.epoch = found->second;
    }
    const bool taken = lane_.hooks_.message(peer, message);
    settle();
    return taken;
  }

  static WireMessage request(WireCommand kind, std::optional<Uuid> transfer = Uuid::random()) {
    WireMessage message(kind);
    message.transfer = transfer;
    return message;
  }
  static WireMessage windowsRequest(const std::string& bundle, std::optional<Uuid> transfer = Uuid::random(),
                                    bool visible = false) {
    WireMessage message = request(WireCommand::appWindows, transfer);
    message.appBundleID = bundle;
    if (visible) message.appVisible = true;
    return message;
  }

  // What went to `peer` of `kind`, in order.
  std::vector<WireMessage> sent(const Uuid& peer, WireCommand kind) const {
    std::vector<WireMessage> found;
    for (const auto& [to, message] : lane_.sent) {
      if (to == peer && message.command() == kind) found.push_back(message);
    }
    return found;
  }
  std::size_t sentCount() const { return lane_.sent.size(); }

  FakeAppLane lane_;
  // Makes the window streams' sources; none: this machine streams no window.
  WindowSourceFactory windowSources_;
  // Makes the input receiver and reads the pointer shape; none: neither.
  std::function<std::shared_ptr<NativeInputReceiver>()> inputReceivers_;
  std::function<std::optional<RemoteCursorAppearance>(const std::optional<RemoteCursorAppearance>&)> cursorSamples_;
  DrainableMainQueue main_;
  SharedWindowDiagnostics diagnostics_;
  std::shared_ptr<RecordingCursorPresentation> cursorPresentation_ = std::make_shared<RecordingCursorPresentation>();
  // This machine's keyboard layouts; watches hear a change at once.
  platform::FakeInputSources layouts_;
  DrainableMainQueue inventory_;
  // Where an input receiver made by a test does its work.
  DrainableMainQueue receiving_;
  ManualScheduler clock_{100};
  std::shared_ptr<platform::FakeWindowAccess> windows_ = std::make_shared<platform::FakeWindowAccess>();
  std::shared_ptr<platform::FakeRunningApplications> applications_ =
      std::make_shared<platform::FakeRunningApplications>();
  std::shared_ptr<RemoteApplicationCoordinator> coordinator_ = RemoteApplicationCoordinator::make({
      .lane = lane_,
      .mainQueue = main_,
      .scheduler = clock_,
      .inventoryQueue = inventory_,
      .windows = windows_,
      .applications = applications_,
      .ownProcess = kOwnProcess,
      .makeWindowSource = [this](const WindowStreamRequest& request) -> std::shared_ptr<WindowFrameSource> {
        return windowSources_ ? windowSources_(request) : nullptr;
      },
      .makeInputReceiver = [this] { return inputReceivers_ ? inputReceivers_() : nullptr; },
      .sampleCursor = [this](const std::optional<RemoteCursorAppearance>& previous)
          -> std::optional<RemoteCursorAppearance> { return cursorSamples_ ? cursorSamples_(previous) : std::nullopt; },
      .diagnostics = &diagnostics_,
      .makeCursorPresentation = [this] { return cursorPresentation_; },
      .layouts = &layouts_,
  });
  const Uuid a_ = Uuid::random();
  const Uuid b_ = Uuid::random();
  const Uuid epochA_ = Uuid::random();
  const Uuid epochB_ = Uuid::random();
  std::vector<std::pair<Uuid, std::vector<RemoteApplication>>> catalogues_;
  std::vector<WindowList> windowLists_;
  std::vector<std::pair<Uuid, RemoteAppStatus>> statuses_;
  std::vector<Uuid> closed_;
};

}  // namespace testing_apps
}  // namespace quandrel

#include "platform/linux/xcb/screen_environment_source_xcb.h"

#include <xcb/dpms.h>
#include <xcb/screensaver.h>

#include <vector>

namespace quandrel::platform {

namespace {

bool present(XcbLink& link, xcb_extension_t* extension) {
  const auto* reply = link.extension(extension);
  return reply != nullptr && reply->present != 0;
}

// Whether DPMS has put the displays to sleep; absent without DPMS.
std::optional<bool> displaysAsleep(XcbLink& link) {
  if (!present(link, &xcb_dpms_id)) return std::nullopt;
  auto capable = link.reply(xcb_dpms_capable(link.get()), xcb_dpms_capable_reply);
  if (!capable || (*capable)->capable == 0) return std::nullopt;
  auto info = link.reply(xcb_dpms_info(link.get()), xcb_dpms_info_reply);
  if (!info) return std::nullopt;
  return (*info)->state != 0 && (*info)->power_level != XCB_DPMS_DPMS_MODE_ON;
}

class Watches final : public ScreenEnvironmentSource::Watch {
public:
  std::vector<std::unique_ptr<DisplayServices::Watch>> displays;
  std::vector<std::unique_ptr<ScreenEnvironmentSource::Watch>> others;
};

}  // namespace

// Screen saver notifications of the root window.
class ScreenEnvironmentSourceXcb::ScreenSaverWatch final : public ScreenEnvironmentSource::Watch,
                                                            private XcbConnection::Participant {
public:
  explicit ScreenSaverWatch(std::function<void()> event) : event_(std::move(event)) {}
  ~ScreenSaverWatch() override { registration_.reset(); }

  bool start(XcbConnection& connection) {
    registration_ = connection.addParticipant(*this);
    return registration_ != nullptr;
  }

private:
  void connected(XcbLink& link) override {
    const auto* extension = link.extension(&xcb_screensaver_id);
    if (extension == nullptr || extension->present == 0) return;
    firstEvent_ = extension->first_event;
    xcb_screensaver_select_input(link.get(), link.root(), XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
    (void)link.flush();
  }
  void event(XcbLink&, const xcb_generic_event_t& event) override {
    if (firstEvent_ && (event.response_type & 0x7f) == *firstEvent_ + XCB_SCREENSAVER_NOTIFY) event_();
  }
  void disconnected() override { firstEvent_.reset(); }

  const std::function<void()> event_;
  std::unique_ptr<XcbConnection::Registration> registration_;
  // Pump thread only.
  std::optional<std::uint8_t> firstEvent_;
};

Created<ScreenEnvironmentSourceXcb> ScreenEnvironmentSourceXcb::make(std::shared_ptr<XcbConnection> connection) {
  auto link = connection->linkOrError();
  if (!link) return std::unexpected(link.error());
  auto displays = DisplayServicesXcb::make(connection);
  if (!displays) xcbLogger().notice("Screen environment without displays: {}", {pub(displays.error().reason)});
  return std::unique_ptr<ScreenEnvironmentSourceXcb>(
      new ScreenEnvironmentSourceXcb(std::move(connection), displays ? std::move(*displays) : nullptr));
}

std::vector<ScreenEnvironmentReading::Display> ScreenEnvironmentSourceXcb::displaysOf(
    const DisplayConfiguration& configuration) {
  std::vector<ScreenEnvironmentReading::Display> displays;
  for (const auto& display : configuration.displays) {
    displays.push_back({.builtIn = display.builtIn,
                        .active = display.active,
                        .pixelWidth = display.active ? static_cast<std::int64_t>(display.bounds.width) : 0,
                        .pixelHeight = display.active ? static_cast<std::int64_t>(display.bounds.height) : 0});
  }
  return displays;
}

ScreenEnvironmentReading ScreenEnvironmentSourceXcb::read() {
  ScreenEnvironmentReading reading;
  if (displays_) {
    if (auto configuration = displays_->configuration()) reading.displays = displaysOf(*configuration);
  }
  if (auto link = connection_->link()) reading.displaysAsleep = displaysAsleep(*link);
  return reading;
}

Created<ScreenEnvironmentSource::Watch> ScreenEnvironmentSourceXcb::watch(std::function<void()> event) {
  auto watches = std::make_unique<Watches>();
  if (displays_) {
    if (auto displays = displays_->watchChanges(event)) watches->displays.push_back(std::move(*displays));
  }
  auto screenSaver = std::make_unique<ScreenSaverWatch>(std::move(event));
  if (screenSaver->start(*connection_)) watches->others.push_back(std::move(screenSaver));
  if (watches->displays.empty() && watches->others.empty()) {
    return std::unexpected(PlatformError::failed("the X display connection has ended"));
  }
  return watches;
}

}  // namespace quandrel::platform

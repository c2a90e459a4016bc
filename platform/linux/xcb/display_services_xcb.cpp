#include "platform/linux/xcb/display_services_xcb.h"

#include <xcb/randr.h>

#include <algorithm>
#include <array>
#include <vector>

namespace quandrel::platform {

namespace {

constexpr std::uint32_t kRandrMajor = 1;
constexpr std::uint32_t kRandrMinor = 3;
constexpr std::string_view kEdidProperty = "EDID";
// Enough of the EDID for its base block (in 32-bit units).
constexpr std::uint32_t kEdidLongs = 128 / 4;
constexpr std::array<std::uint8_t, 8> kEdidHeader{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::size_t kFirstDescriptor = 54;
constexpr std::size_t kDescriptorSize = 18;
constexpr std::uint8_t kMonitorNameTag = 0xFC;
constexpr std::array<std::string_view, 3> kBuiltInPrefixes{"eDP", "LVDS", "DSI"};

bool hasRandr(XcbLink& link) {
  const auto* randr = link.extension(&xcb_randr_id);
  if (randr == nullptr || randr->present == 0) return false;
  auto version = link.reply(xcb_randr_query_version(link.get(), kRandrMajor, kRandrMinor),
                            xcb_randr_query_version_reply);
  return version && ((*version)->major_version > 1 || (*version)->minor_version >= kRandrMinor);
}

std::optional<std::string> monitorName(XcbLink& link, xcb_randr_output_t output, xcb_atom_t edid) {
  auto property = link.reply(
      xcb_randr_get_output_property(link.get(), output, edid, XCB_ATOM_ANY, 0, kEdidLongs, 0, 0),
      xcb_randr_get_output_property_reply);
  if (!property || (*property)->format != 8) return std::nullopt;
  const auto* data = xcb_randr_get_output_property_data(property->get());
  const int length = xcb_randr_get_output_property_data_length(property->get());
  return edidMonitorName({data, static_cast<std::size_t>(std::max(0, length))});
}

struct OutputReading {
  xcb_randr_output_t output = 0;
  xcb_randr_crtc_t crtc = 0;
  Display display;
};

// One connected output with its CRTC's rectangle (global server pixels).
std::optional<OutputReading> readOutput(XcbLink& link, xcb_randr_output_t output, xcb_timestamp_t timestamp,
                                        std::optional<xcb_atom_t> edid) {
  auto info = link.reply(xcb_randr_get_output_info(link.get(), output, timestamp), xcb_randr_get_output_info_reply);
  if (!info || (*info)->connection != XCB_RANDR_CONNECTION_CONNECTED) return std::nullopt;
  const auto* raw = reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info->get()));
  const std::string outputName(raw, static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info->get())));
  OutputReading reading{.output = output, .crtc = (*info)->crtc};
  reading.display.id = displayIdOfOutput(outputName);
  reading.display.builtIn = isBuiltInOutput(outputName);
  reading.display.name = (edid ? monitorName(link, output, *edid) : std::nullopt).value_or(outputName);
  if (reading.crtc != XCB_NONE) {
    auto crtc = link.reply(xcb_randr_get_crtc_info(link.get(), reading.crtc, timestamp), xcb_randr_get_crtc_info_reply);
    if (crtc && (*crtc)->mode != XCB_NONE && (*crtc)->width > 0 && (*crtc)->height > 0) {
      reading.display.active = true;
      reading.display.bounds = {double((*crtc)->x), double((*crtc)->y), double((*crtc)->width),
                                double((*crtc)->height)};
    }
  }
  return reading;
}

// Marks outputs that share a CRTC with an earlier output, picks the main
// display and moves every rectangle relative to its origin.
DisplayConfiguration arrange(std::vector<OutputReading> readings, xcb_randr_output_t primary) {
  for (std::size_t i = 0; i < readings.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (readings[i].crtc != XCB_NONE && readings[j].crtc == readings[i].crtc) readings[i].display.mirrored = true;
    }
  }
  auto usable = [](const OutputReading& r) { return r.display.active && !r.display.mirrored; };
  auto main = std::find_if(readings.begin(), readings.end(),
                           [&](const OutputReading& r) { return r.output == primary && usable(r); });
  if (main == readings.end()) main = std::find_if(readings.begin(), readings.end(), usable);
  DisplayConfiguration configuration;
  const double originX = main == readings.end() ? 0 : main->display.bounds.x;
  const double originY = main == readings.end() ? 0 : main->display.bounds.y;
  if (main != readings.end()) configuration.mainDisplay = main->display.id;
  for (auto& reading : readings) {
    if (reading.display.active) {
      reading.display.bounds.x -= originX;
      reading.display.bounds.y -= originY;
    }
    configuration.displays.push_back(std::move(reading.display));
  }
  return configuration;
}

std::optional<DisplayConfiguration> readConfiguration(XcbLink& link) {
  if (!hasRandr(link)) return std::nullopt;
  auto resourcesCookie = xcb_randr_get_screen_resources_current(link.get(), link.root());
  auto primaryCookie = xcb_randr_get_output_primary(link.get(), link.root());
  auto resources = link.reply(resourcesCookie, xcb_randr_get_screen_resources_current_reply);
  auto primary = link.reply(primaryCookie, xcb_randr_get_output_primary_reply);
  if (!resources) return std::nullopt;
  const auto edid = link.atom(kEdidProperty);
  const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources->get());
  const int count = xcb_randr_get_screen_resources_current_outputs_length(resources->get());
  std::vector<OutputReading> readings;
  for (int i = 0; i < count; ++i) {
    auto reading = readOutput(link, outputs[i], (*resources)->config_timestamp,
                              edid ? std::optional(*edid) : std::nullopt);
    if (reading) readings.push_back(std::move(*reading));
  }
  return arrange(std::move(readings), primary ? (*primary)->output : XCB_NONE);
}

}  // namespace

std::optional<std::string> edidMonitorName(std::span<const std::uint8_t> edid) {
  if (edid.size() < 128 || !std::equal(kEdidHeader.begin(), kEdidHeader.end(), edid.begin())) return std::nullopt;
  for (std::size_t at = kFirstDescriptor; at + kDescriptorSize <= 126; at += kDescriptorSize) {
    const auto d = edid.subspan(at, kDescriptorSize);
    if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != kMonitorNameTag) continue;
    std::string name;
    for (std::size_t i = 5; i < kDescriptorSize && d[i] != 0x0A; ++i) {
      if (d[i] >= 0x20 && d[i] < 0x7F) name.push_back(static_cast<char>(d[i]));
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    if (!name.empty()) return name;
  }
  return std::nullopt;
}

std::uint32_t displayIdOfOutput(std::string_view outputName) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : outputName) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash == 0 ? 1 : hash;
}

bool isBuiltInOutput(std::string_view outputName) {
  return std::any_of(kBuiltInPrefixes.begin(), kBuiltInPrefixes.end(),
                     [&](std::string_view prefix) { return outputName.starts_with(prefix); });
}

class DisplayServicesXcb::ChangeWatch final : public Watch, public XcbConnection::Participant {
public:
  ChangeWatch(std::shared_ptr<XcbConnection> connection, std::function<void()> changed)
      : connection_(std::move(connection)), changed_(std::move(changed)) {}
  ~ChangeWatch() override { registration_.reset(); }

  // Reads the configuration here, so that a change made before the pump
  // selects the events is still told; then registers.
  bool start() {
    if (auto link = connection_->link()) seen_ = readConfiguration(*link);
    registration_ = connection_->addParticipant(*this);
    return registration_ != nullptr;
  }

  void connected(XcbLink& link) override {
    const auto* randr = link.extension(&xcb_randr_id);
    if (randr == nullptr || randr->present == 0) return;
    firstEvent_ = randr->first_event;
    xcb_randr_select_input(link.get(), link.root(),
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_PROPERTY);
    (void)link.flush();
    look(link);
  }

  void event(XcbLink& link, const xcb_generic_event_t& event) override {
    const std::uint8_t type = event.response_type & 0x7f;
    if (!firstEvent_ || (type != *firstEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY && type != *firstEvent_ + XCB_RANDR_NOTIFY))
      return;
    look(link);
  }

  void disconnected() override { firstEvent_.reset(); }

private:
  // Tells the owner when the configuration differs from the last one seen.
  void look(XcbLink& link) {
    auto current = readConfiguration(link);
    if (!current || current == seen_) return;
    seen_ = std::move(current);
    changed_();
  }

  const std::shared_ptr<XcbConnection> connection_;
  const std::function<void()> changed_;
  std::unique_ptr<XcbConnection::Registration> registration_;
  // Set by `start` before registering, then on the pump thread only.
  std::optional<DisplayConfiguration> seen_;
  std::optional<std::uint8_t> firstEvent_;
};

Created<DisplayServicesXcb> DisplayServicesXcb::make(std::shared_ptr<XcbConnection> connection) {
  auto link = connection->linkOrError();
  if (!link) return std::unexpected(link.error());
  if (!hasRandr(**link)) return std::unexpected(PlatformError::unavailable("the X display has no RandR 1.3"));
  return std::unique_ptr<DisplayServicesXcb>(new DisplayServicesXcb(std::move(connection)));
}

std::optional<DisplayConfiguration> DisplayServicesXcb::configuration() {
  auto link = connection_->link();
  if (!link) return std::nullopt;
  return readConfiguration(*link);
}

Created<DisplayServices::Watch> DisplayServicesXcb::watchChanges(std::function<void()> changed) {
  auto watch = std::make_unique<ChangeWatch>(connection_, std::move(changed));
  if (!watch->start()) return std::unexpected(PlatformError::unavailable("the X display connection has ended"));
  return watch;
}

}  // namespace quandrel::platform

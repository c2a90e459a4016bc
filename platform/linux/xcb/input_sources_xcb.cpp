#include "platform/linux/xcb/input_sources_xcb.h"

#include <algorithm>

#include "platform/linux/xcb/xcb_xkb.h"

namespace quandrel::platform {

namespace {

constexpr std::string_view kRulesNamesProperty = "_XKB_RULES_NAMES";
constexpr std::string_view kActiveWindowProperty = "_NET_ACTIVE_WINDOW";
// The longest `_XKB_RULES_NAMES` read, in 32-bit units (4 KiB).
constexpr std::uint32_t kLongestRulesNames = 1024;
// The rules read when the display names none.
constexpr const char* kDefaultRules = "evdev";

InputSource source(const std::string& id, const XkbRegistry& registry, bool enabled) {
  return InputSource{.id = id, .language = registry.language(id), .enabled = enabled, .selectable = enabled};
}

std::optional<std::size_t> groupOf(const XkbRulesNames& names, std::string_view id) {
  auto found = std::ranges::find(names.groupIDs, id);
  if (found == names.groupIDs.end()) return std::nullopt;
  return static_cast<std::size_t>(found - names.groupIDs.begin());
}

// Group locks, keyboard and names changes of the core keyboard.
void selectXkbEvents(XcbLink& link) {
  xcb_xkb_select_events_details_t details{};
  details.affectNewKeyboard = details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
  details.affectState = details.stateDetails = XCB_XKB_STATE_PART_GROUP_LOCK;
  details.affectNames = details.namesDetails = XCB_XKB_NAME_DETAIL_GROUP_NAMES | XCB_XKB_NAME_DETAIL_SYMBOLS;
  const std::uint16_t which = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY |
                              XCB_XKB_EVENT_TYPE_NAMES_NOTIFY;
  xcb_xkb_select_events_aux(link.get(), XCB_XKB_ID_USE_CORE_KBD, which, 0, 0, 0, 0, &details);
}

// Adds property changes to what this connection hears of the root window,
// keeping whatever another participant of the connection selected there.
void selectRootPropertyChanges(XcbLink& link) {
  auto attributes = link.reply(xcb_get_window_attributes(link.get(), link.root()), xcb_get_window_attributes_reply);
  if (!attributes) return;
  const std::uint32_t mask = (*attributes)->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(link.get(), link.root(), XCB_CW_EVENT_MASK, &mask);
}

}  // namespace

std::optional<std::string> XkbGroupState::currentID() const {
  if (lockedGroup >= names.groupIDs.size()) return std::nullopt;
  return names.groupIDs[lockedGroup];
}

std::optional<XkbGroupState> readXkbGroupState(XcbLink& link) {
  auto atom = link.atom(kRulesNamesProperty);
  if (!atom) return std::nullopt;
  // Both questions are sent before either answer is awaited.
  auto propertyCookie = xcb_get_property(link.get(), 0, link.root(), *atom, XCB_ATOM_STRING, 0, kLongestRulesNames);
  auto stateCookie = xcb_xkb_get_state(link.get(), XCB_XKB_ID_USE_CORE_KBD);
  auto property = link.reply(propertyCookie, xcb_get_property_reply);
  auto state = link.reply(stateCookie, xcb_xkb_get_state_reply);
  if (!property || !state || (*property)->format != 8) return std::nullopt;
  const std::string_view value(static_cast<const char*>(xcb_get_property_value(property->get())),
                               static_cast<std::size_t>(xcb_get_property_value_length(property->get())));
  auto names = parseXkbRulesNames(value);
  if (!names) return std::nullopt;
  return XkbGroupState{std::move(*names), (*state)->lockedGroup};
}

class InputSourcesXcb::CurrentWatch final : public Watch, public XcbConnection::Participant {
public:
  CurrentWatch(std::shared_ptr<XcbConnection> connection, std::function<void()> changed)
      : connection_(std::move(connection)), changed_(std::move(changed)) {}
  ~CurrentWatch() override { registration_.reset(); }

  // Reads the current identifier here, so that a change made before the
  // pump selects the events is still told; then registers.
  bool start() {
    if (auto link = connection_->link()) {
      auto state = readXkbGroupState(*link);
      seen_ = state ? state->currentID() : std::nullopt;
    }
    registration_ = connection_->addParticipant(*this);
    return registration_ != nullptr;
  }

  void connected(XcbLink& link) override {
    if (!link.extensions().xkb) return;
    selectXkbEvents(link);
    selectRootPropertyChanges(link);
    (void)link.flush();
    // A display that came back may have another current source.
    look(link, seen_.has_value());
  }

  void event(XcbLink& link, const xcb_generic_event_t& event) override {
    if (concerns(link, event)) look(link, true);
  }

private:
  bool concerns(XcbLink& link, const xcb_generic_event_t& event) {
    const std::uint8_t type = event.response_type & 0x7f;
    const XcbExtensions& extensions = link.extensions();
    if (extensions.xkb && type == extensions.xkbFirstEvent) {
      const auto& xkb = reinterpret_cast<const xcb_xkb_state_notify_event_t&>(event);
      return xkb.xkbType == XCB_XKB_STATE_NOTIFY || xkb.xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY ||
             xkb.xkbType == XCB_XKB_NAMES_NOTIFY;
    }
    if (type != XCB_PROPERTY_NOTIFY) return false;
    const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    if (property.window != link.root()) return false;
    auto names = link.atom(kRulesNamesProperty);
    auto active = link.atom(kActiveWindowProperty);
    return (names && property.atom == *names) || (active && property.atom == *active);
  }

  // Reads the current identifier; tells the owner when `report` and it
  // differs from the last one seen.
  void look(XcbLink& link, bool report) {
    auto state = readXkbGroupState(link);
    std::optional<std::string> current = state ? state->currentID() : std::nullopt;
    const bool differs = !seen_ || *seen_ != current;
    seen_ = std::move(current);
    if (report && differs) changed_();
  }

  const std::shared_ptr<XcbConnection> connection_;
  const std::function<void()> changed_;
  std::unique_ptr<XcbConnection::Registration> registration_;
  // The identifier last seen (itself absent when none was): set by `start`
  // before registering, then on the pump thread only.
  std::optional<std::optional<std::string>> seen_;
};

Created<InputSourcesXcb> InputSourcesXcb::make(std::shared_ptr<XcbConnection> connection) {
  auto link = connection->linkOrError();
  if (!link) return std::unexpected(link.error());
  if (!(*link)->extensions().xkb) return std::unexpected(PlatformError::unavailable("the X display has no XKB"));
  return std::unique_ptr<InputSourcesXcb>(new InputSourcesXcb(std::move(connection)));
}

std::optional<std::string> InputSourcesXcb::currentID() {
  auto link = connection_->link();
  if (!link) return std::nullopt;
  auto state = readXkbGroupState(*link);
  return state ? state->currentID() : std::nullopt;
}

std::optional<std::vector<InputSource>> InputSourcesXcb::enabledKeyboardSources() {
  auto link = connection_->link();
  if (!link) return std::nullopt;
  auto state = readXkbGroupState(*link);
  if (!state) return std::nullopt;
  auto registry = XkbRegistry::forRules(state->names.rules);
  std::vector<InputSource> sources;
  for (const auto& id : state->names.groupIDs) sources.push_back(source(id, *registry, true));
  return sources;
}

std::optional<InputSource> InputSourcesXcb::installedSource(std::string_view id) {
  auto link = connection_->link();
  auto state = link ? readXkbGroupState(*link) : std::nullopt;
  auto registry = XkbRegistry::forRules(state ? state->names.rules : kDefaultRules);
  if (state && groupOf(state->names, id)) return source(std::string(id), *registry, true);
  if (registry->knows(id)) return source(std::string(id), *registry, false);
  return std::nullopt;
}

bool InputSourcesXcb::select(std::string_view id) {
  auto link = connection_->link();
  if (!link) return false;
  auto state = readXkbGroupState(*link);
  if (!state) return false;
  auto group = groupOf(state->names, id);
  if (!group) return false;
  auto locked = xcb_xkb_latch_lock_state_checked(link->get(), XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1,
                                                 static_cast<std::uint8_t>(*group), 0, 0, 0);
  return link->check(locked).has_value();
}

Created<InputSources::Watch> InputSourcesXcb::watchCurrent(std::function<void()> changed) {
  auto watch = std::make_unique<CurrentWatch>(connection_, std::move(changed));
  if (!watch->start()) return std::unexpected(PlatformError::unavailable("the X display connection has ended"));
  return watch;
}

}  // namespace quandrel::platform

#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/input_sources.h"
#include "platform/linux/xcb/xcb_connection.h"
#include "platform/linux/xcb/xkb_registry.h"
#include "platform/platform_error.h"

namespace quandrel::platform {

// InputSources on XKB: the enabled sources are the groups of the core
// keyboard as `_XKB_RULES_NAMES` lists them (each "xkb:layout(variant)"),
// the current one is the locked group, and selecting one locks its group.
// The installed sources are the layouts of the XKB rules registry; their
// languages, and those of the groups, are the registry's in two-letter form
// where one exists, so that they compare with other systems' tags.
//
// An identifier given to `select` or `installedSource` is only compared
// with the names listed here; it is never passed on to the server, a file
// or a command.
//
// Threads: the queries and `select` from any thread, each a few round trips
// on the shared input connection. Watches run their callback on the
// connection's pump thread; destroying a watch waits for a callback running
// at that moment and none runs afterwards.
//
// Lifetime: holds its connection; a watch holds it too and may outlive the
// service. While the display is gone every query answers absent (or false)
// and a watch waits for it to come back.
class InputSourcesXcb final : public InputSources {
public:
  // Unavailable when the display has no XKB.
  static Created<InputSourcesXcb> make(std::shared_ptr<XcbConnection> connection);

  std::optional<std::string> currentID() override;
  std::optional<std::vector<InputSource>> enabledKeyboardSources() override;
  std::optional<InputSource> installedSource(std::string_view id) override;
  bool select(std::string_view id) override;
  // Watches XKB state (group locks), keymap and names changes and the
  // window manager's active window; `changed` runs when the current
  // identifier differs from the one last seen.
  Created<Watch> watchCurrent(std::function<void()> changed) override;

private:
  class CurrentWatch;

  explicit InputSourcesXcb(std::shared_ptr<XcbConnection> connection) : connection_(std::move(connection)) {}

  const std::shared_ptr<XcbConnection> connection_;
};

// The configured groups and the locked one, read on `link`; absent when
// either cannot be read. Shared by the service and its watches.
struct XkbGroupState {
  XkbRulesNames names;
  std::uint8_t lockedGroup = 0;

  std::optional<std::string> currentID() const;
};
std::optional<XkbGroupState> readXkbGroupState(XcbLink& link);

}  // namespace quandrel::platform

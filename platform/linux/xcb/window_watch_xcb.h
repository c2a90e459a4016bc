#pragma once

#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <set>

#include "platform/linux/xcb/xcb_connection.h"
#include "platform/window_access.h"

namespace quandrel::platform {

// WindowAccess's change reports on X11: the top-level windows' structure
// (shown, hidden, moved, resized, opened, closed: SubstructureNotify on the
// root), the manager's client lists (root properties), and each client's
// properties that a listing reads (its name, state, type, transience,
// opacity, identity). A burst of events makes one report; nothing else,
// and no timer, makes one.
//
// Threads: its events arrive on the connection's pump; the callback runs
// there too, after the burst.
//
// Lifetime: destroying it ends its registration; no callback runs once the
// destructor returns.
class WindowWatchXcb final : public WindowAccess::Watch, private XcbConnection::Participant {
public:
  static std::unique_ptr<WindowWatchXcb> make(const std::shared_ptr<XcbConnection>& connection,
                                              std::function<void()> changed);
  explicit WindowWatchXcb(std::function<void()> changed) : changed_(std::move(changed)) {}
  ~WindowWatchXcb() override { registration_.reset(); }

private:
  void connected(XcbLink& link) override;
  void event(XcbLink& link, const xcb_generic_event_t& event) override;
  void drained(XcbLink& link) override;
  // Follows the client properties of the windows listed now.
  void followClients(XcbLink& link);

  const std::function<void()> changed_;
  std::unique_ptr<XcbConnection::Registration> registration_;
  // The pump thread only.
  std::set<xcb_atom_t> rootAtoms_;
  std::set<xcb_atom_t> clientAtoms_;
  std::set<xcb_window_t> clients_;
  bool dirty_ = false;
  bool clientsChanged_ = false;
};

// Adds `mask` to the events this link selects on the root, keeping those
// selected already (several services share one link).
void selectRootEvents(XcbLink& link, std::uint32_t mask);

}  // namespace quandrel::platform

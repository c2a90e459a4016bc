#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "engine/remoteapps/shared_app_cursor_presentation.h"
#include "runtime/uuid.h"

namespace quandrel {

// On the sharing machine: while a viewer's session holds the focus of a
// shared window, this machine's own pointer is hidden (it belongs to the
// remote controller); it is shown again exactly once when that ends, by the
// owner's `focus(nullopt)`, by a new owner, by this object going away, or by
// the person here using their own pointer or keyboard, which also reports
// `onLocalActivity` so that the owner takes the input back from the viewer.
//
// Threads: main thread only (made, called and destroyed there; a call from
// another thread is a programming error, asserted in debug builds).
// Lifetime: made with `make`; the presentation's handler holds it weakly.
class SharedAppCursorOwnership : public std::enable_shared_from_this<SharedAppCursorOwnership> {
public:
  static std::shared_ptr<SharedAppCursorOwnership> make(std::shared_ptr<SharedAppCursorPresentation> presentation);
  // Shows the pointer when a session still owns it.
  ~SharedAppCursorOwnership();
  SharedAppCursorOwnership(const SharedAppCursorOwnership&) = delete;
  SharedAppCursorOwnership& operator=(const SharedAppCursorOwnership&) = delete;

  // The session that holds the focus now (none: nobody). A new session
  // shows the pointer of the old one and hides it for the new one; the same
  // session again changes nothing.
  void focus(const std::optional<Uuid>& session);
  std::optional<Uuid> session() const { return session_; }

  // Called after local activity took the pointer back from the owning
  // session (never when nobody owned it).
  std::function<void()> onLocalActivity;

private:
  explicit SharedAppCursorOwnership(std::shared_ptr<SharedAppCursorPresentation> presentation);
  void localActivity();
  void assertOwnerThread() const;

  std::shared_ptr<SharedAppCursorPresentation> presentation_;
  std::optional<Uuid> session_;
  std::thread::id owner_;
};

}  // namespace quandrel

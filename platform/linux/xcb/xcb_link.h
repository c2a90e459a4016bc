#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/linux/xcb/xcb_error.h"
#include "runtime/file_descriptor.h"

namespace quandrel::platform {

class XcbLink;

// What the server offers the backends, asked once per link (see
// queryExtensions). A broken link offers nothing.
struct XcbExtensions {
  // XTEST, for posting synthesized input.
  bool xtest = false;
  // XInput 2.2 or later, announced as 2.2 for this client (every XI2
  // request of the backends relies on that announcement).
  bool xinput22 = false;
  std::uint8_t xinputOpcode = 0;
  // XKB 1.0, in use for this client; its events start at `xkbFirstEvent`.
  bool xkb = false;
  std::uint8_t xkbFirstEvent = 0;
  // The XInput device ids of the XTEST slave keyboard and pointer, the
  // source of every event posted through XTEST; 0 when not found.
  std::uint16_t xtestKeyboard = 0;
  std::uint16_t xtestPointer = 0;
};

XcbExtensions queryExtensions(XcbLink& link);

// Wakes an event pump from another thread (an eventfd the pump polls).
// Shared by the pump and the links it made, so a link that outlives its pump
// wakes nobody instead of a closed descriptor.
class XcbWaker {
public:
  XcbWaker();
  XcbWaker(const XcbWaker&) = delete;
  XcbWaker& operator=(const XcbWaker&) = delete;

  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  // Wakes the pump unless called on the pump's own thread, which looks at
  // its event queue again anyway before it waits.
  void wake() const;
  // Empties the eventfd (pump thread).
  void drain() const;
  void setPumpThread(std::thread::id id) { pumpThread_ = id; }

private:
  FileDescriptor fd_;
  std::thread::id pumpThread_;
};

// One open connection to an X server, from the connect until it is let go;
// XcbConnection makes a new one after the display went away and came back.
//
// Threads: any thread may send requests on `get()` (xcb serializes them).
// Waiting for a reply, checking a request or flushing may read events off
// the socket into xcb's queue, where the event pump would not notice them:
// `reply`, `check` and `flush` therefore wake the pump afterwards, and code
// that waits on the connection goes through them. While a thread waits for
// a reply, xcb leaves the socket to it: the pump then waits for that wake
// instead of the socket (`replyAwaited`).
//
// Lifetime: shared by the pump and whoever is using it at the moment; the
// last holder disconnects. A broken link stays valid to call: every request
// on it fails with a connection error.
class XcbLink {
public:
  // Connects to `display` (empty: $DISPLAY); the connection error when the
  // display cannot be reached. Without a waker the link is one no pump
  // reads: its owner takes the replies of its requests and nothing else
  // (see ScreenCaptureStreamXcb).
  static std::expected<std::shared_ptr<XcbLink>, XcbError> connect(const std::string& display,
                                                                 std::shared_ptr<const XcbWaker> waker);
  ~XcbLink();
  XcbLink(const XcbLink&) = delete;
  XcbLink& operator=(const XcbLink&) = delete;

  xcb_connection_t* get() const { return connection_; }
  // The default screen and its root window.
  const xcb_screen_t& screen() const { return *screen_; }
  xcb_window_t root() const { return screen_->root; }
  // The connection's error once it is broken (the display went away).
  std::expected<void, XcbError> alive() const;

  template <typename Reply, typename Cookie>
  std::expected<XcbPointer<Reply>, XcbError> reply(Cookie cookie,
                                                   Reply* (*replyFunction)(xcb_connection_t*, Cookie,
                                                                           xcb_generic_error_t**)) const {
    auto result = [&] {
      const Awaiting awaiting(awaiting_);
      return xcbReply(connection_, cookie, replyFunction);
    }();
    wakePump();
    return result;
  }
  // As `reply`, without waking the pump: for many replies taken in a row,
  // after which the caller calls `wakePump` once.
  template <typename Reply, typename Cookie>
  std::expected<XcbPointer<Reply>, XcbError> replyInBatch(Cookie cookie,
                                                          Reply* (*replyFunction)(xcb_connection_t*, Cookie,
                                                                                  xcb_generic_error_t**)) const {
    const Awaiting awaiting(awaiting_);
    return xcbReply(connection_, cookie, replyFunction);
  }
  void wakePump() const {
    if (waker_) waker_->wake();
  }
  std::expected<void, XcbError> check(xcb_void_cookie_t cookie) const;
  // Whether a thread is inside `reply`, `replyInBatch` or `check`. xcb reads
  // the socket only on that thread meanwhile, so the socket can stay
  // readable with nothing for anyone else to read until it runs.
  bool replyAwaited() const { return awaiting_.load() > 0; }
  // Sends what is buffered; the connection error when it is broken.
  std::expected<void, XcbError> flush() const;

  // The atom named `name`, interned on first use and cached for the link's
  // life (atoms are the server's: a new link asks again).
  std::expected<xcb_atom_t, XcbError> atom(std::string_view name);
  // The server's answer about `extension` (cached by xcb); null when the
  // connection is broken. `present` says whether the server has it.
  const xcb_query_extension_reply_t* extension(xcb_extension_t* extension) const;
  // What the server offers, asked on first use (any thread; later callers
  // wait for the first).
  const XcbExtensions& extensions();

private:
  XcbLink(xcb_connection_t* connection, const xcb_screen_t* screen, std::shared_ptr<const XcbWaker> waker)
      : connection_(connection), screen_(screen), waker_(std::move(waker)) {}

  // Counts a wait in `awaiting_` for as long as it lasts.
  class Awaiting {
  public:
    explicit Awaiting(std::atomic<int>& count) : count_(count) { count_.fetch_add(1); }
    ~Awaiting() { count_.fetch_sub(1); }
    Awaiting(const Awaiting&) = delete;
    Awaiting& operator=(const Awaiting&) = delete;

  private:
    std::atomic<int>& count_;
  };

  xcb_connection_t* const connection_;
  const xcb_screen_t* const screen_;
  const std::shared_ptr<const XcbWaker> waker_;
  mutable std::atomic<int> awaiting_{0};

  std::once_flag extensionsAsked_;
  XcbExtensions extensions_;

  std::mutex atomsMutex_;
  std::unordered_map<std::string, xcb_atom_t> atoms_;
};

}  // namespace quandrel::platform

#pragma once

// The event pump behind an XcbConnection: the X11 core's own code (see
// xcb_connection.h for the contract it keeps).

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/xcb/xcb_connection.h"
#include "platform/linux/xcb/xcb_link.h"

namespace quandrel::platform {

// One display connection, connected again by the pump itself, and the thread
// that reads it. `start`, `stop`, `post`, `link` and `add` may be called
// from any thread; the rest runs on the pump thread.
class XcbPump : public std::enable_shared_from_this<XcbPump> {
public:
  using Participant = XcbConnection::Participant;

  // `display` as xcb_connect takes it (empty: $DISPLAY); `label` names the
  // thread (cut to 15 characters) and the display in logs.
  XcbPump(std::string display, std::string label);
  ~XcbPump() = default;
  XcbPump(const XcbPump&) = delete;
  XcbPump& operator=(const XcbPump&) = delete;

  // Connects on the calling thread and starts the pump: the connection's
  // error, or a thread failure, when it cannot.
  std::expected<void, PlatformError> start();
  void stop();
  std::thread::id threadId() const { return threadId_.load(); }

  std::shared_ptr<XcbLink> link() const;
  bool post(std::function<void()> work);
  std::unique_ptr<XcbConnection::Registration> add(Participant& participant);

private:
  // A registered participant; `open` turns false (under dispatchMutex_)
  // when its registration ends.
  struct Entry {
    explicit Entry(Participant& p) : participant(&p) {}
    Participant* participant;
    bool open = true;
  };
  class EntryRegistration;

  void run();
  void runPosted();
  void pumpEvents(const std::shared_ptr<XcbLink>& link);
  void dispatch(XcbLink& link, const xcb_generic_event_t& event);
  void lose(const XcbError& error);
  void connect();
  void retryLater();
  void wait(const std::shared_ptr<XcbLink>& link);
  int pollTimeout(bool linked) const;
  void finish();
  void remove(const std::shared_ptr<Entry>& entry);
  template <typename Fn>
  void forEachOpen(Fn&& fn);

  const std::string display_;
  const std::string label_;
  const std::shared_ptr<XcbWaker> waker_;
  std::thread thread_;
  std::atomic<std::thread::id> threadId_;

  // Guards link_, posted_, stopping_ and closed_.
  mutable std::mutex mutex_;
  std::shared_ptr<XcbLink> link_;
  std::deque<std::function<void()>> posted_;
  bool stopping_ = false;
  bool closed_ = false;

  // Held while a participant callback runs and while the table changes, so
  // that ending a registration on another thread waits for a running
  // callback. Recursive: a callback may end a registration (its own too).
  std::recursive_mutex dispatchMutex_;
  std::vector<std::shared_ptr<Entry>> entries_;

  // Pump thread only.
  bool outage_ = false;
  // One burst did not empty the event queue: poll without waiting.
  bool busy_ = false;
  std::chrono::steady_clock::time_point retryAt_{};
  std::chrono::milliseconds retryDelay_;
};

}  // namespace quandrel::platform

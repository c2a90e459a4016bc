#include "platform/linux/xcb/xcb_pump.h"

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace quandrel::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kFirstRetry{250};
constexpr std::chrono::milliseconds kLastRetry{8000};
// Events handled before posted work gets its turn again.
constexpr int kEventBurst = 256;
constexpr std::size_t kThreadNameLength = 15;
// How often the queue is looked at while another thread waits for a reply,
// should its wake be late (replies taken in a batch wake once at the end).
constexpr int kAwaitedReplyLookMilliseconds = 2;

std::string displayName(const std::string& display) { return display.empty() ? std::string("$DISPLAY") : display; }

}  // namespace

class XcbPump::EntryRegistration final : public XcbConnection::Registration {
public:
  EntryRegistration(std::weak_ptr<XcbPump> pump, std::shared_ptr<Entry> entry)
      : pump_(std::move(pump)), entry_(std::move(entry)) {}
  ~EntryRegistration() override {
    if (auto pump = pump_.lock()) {
      pump->remove(entry_);
    } else {
      // The pump is gone, and its thread with it: nothing can call back.
      entry_->open = false;
    }
  }

private:
  std::weak_ptr<XcbPump> pump_;
  std::shared_ptr<Entry> entry_;
};

XcbPump::XcbPump(std::string display, std::string label)
    : display_(std::move(display)), label_(std::move(label)), waker_(std::make_shared<XcbWaker>()),
      retryDelay_(kFirstRetry) {}

std::expected<void, PlatformError> XcbPump::start() {
  if (!waker_->valid()) return std::unexpected(PlatformError::failed("cannot make the X event pump's eventfd"));
  auto link = XcbLink::connect(display_, waker_);
  if (!link) {
    return std::unexpected(PlatformError::failed("cannot connect to the X display " + displayName(display_) + " (" +
                                                 link.error().describe() + ")"));
  }
  {
    std::lock_guard lock(mutex_);
    link_ = std::move(*link);
  }
  try {
    // The thread keeps the pump alive until it has ended.
    thread_ = std::thread([self = shared_from_this()] { self->run(); });
  } catch (const std::system_error&) {
    std::lock_guard lock(mutex_);
    closed_ = true;
    link_.reset();
    return std::unexpected(PlatformError::failed("cannot start the X event pump thread"));
  }
  threadId_ = thread_.get_id();
  waker_->setPumpThread(thread_.get_id());
  return {};
}

void XcbPump::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  waker_->wake();
  if (!thread_.joinable()) return;
  if (std::this_thread::get_id() == thread_.get_id()) {
    // The last holder let go within a callback: the pump ends once that
    // callback returns.
    thread_.detach();
  } else {
    thread_.join();
  }
}

std::shared_ptr<XcbLink> XcbPump::link() const {
  std::lock_guard lock(mutex_);
  return link_;
}

bool XcbPump::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || stopping_) return false;
    posted_.push_back(std::move(work));
  }
  waker_->wake();
  return true;
}

std::unique_ptr<XcbConnection::Registration> XcbPump::add(Participant& participant) {
  auto entry = std::make_shared<Entry>(participant);
  {
    std::lock_guard dispatching(dispatchMutex_);
    entries_.push_back(entry);
  }
  // Told of the link on the pump thread, like every later change; dropped
  // when the registration ended first.
  const bool posted = post([this, entry] {
    std::lock_guard dispatching(dispatchMutex_);
    auto link = this->link();
    if (entry->open && link) entry->participant->connected(*link);
  });
  if (!posted) {
    remove(entry);
    return nullptr;
  }
  return std::make_unique<EntryRegistration>(weak_from_this(), std::move(entry));
}

void XcbPump::remove(const std::shared_ptr<Entry>& entry) {
  std::lock_guard dispatching(dispatchMutex_);
  entry->open = false;
  std::erase(entries_, entry);
}

template <typename Fn>
void XcbPump::forEachOpen(Fn&& fn) {
  std::lock_guard dispatching(dispatchMutex_);
  // A copy: a callback may end registrations (and so change the table).
  const auto entries = entries_;
  for (const auto& entry : entries) {
    if (entry->open) fn(*entry->participant);
  }
}

void XcbPump::run() {
  {
    const std::string name = label_.size() > kThreadNameLength ? label_.substr(label_.size() - kThreadNameLength)
                                                              : label_;
    pthread_setname_np(pthread_self(), name.c_str());
  }
  for (;;) {
    runPosted();
    std::shared_ptr<XcbLink> link = this->link();
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    if (!link && Clock::now() >= retryAt_) {
      connect();
      link = this->link();
    }
    if (link) pumpEvents(link);
    wait(this->link());
  }
  finish();
}

void XcbPump::runPosted() {
  std::deque<std::function<void()>> work;
  {
    std::lock_guard lock(mutex_);
    work.swap(posted_);
  }
  for (auto& fn : work) fn();
}

void XcbPump::pumpEvents(const std::shared_ptr<XcbLink>& link) {
  busy_ = false;
  int handled = 0;
  for (; handled < kEventBurst; ++handled) {
    XcbPointer<xcb_generic_event_t> event(xcb_poll_for_event(link->get()));
    if (!event) {
      if (auto alive = link->alive(); !alive) return lose(alive.error());
      break;
    }
    dispatch(*link, *event);
  }
  if (handled == 0) return;
  forEachOpen([&](Participant& participant) { participant.drained(*link); });
  // More may be queued (past the burst, or read while a participant waited
  // for a reply): look again without waiting.
  busy_ = true;
}

void XcbPump::dispatch(XcbLink& link, const xcb_generic_event_t& event) {
  if (event.response_type == 0) {
    const auto error = XcbError::fromEvent(reinterpret_cast<const xcb_generic_error_t&>(event));
    xcbLogger().notice("The X server refused a request on {}: {}", {pub(label_), pub(error.describe())});
  }
  forEachOpen([&](Participant& participant) { participant.event(link, event); });
}

void XcbPump::lose(const XcbError& error) {
  if (!outage_) {
    xcbLogger().notice("Lost the X display {} ({}); connecting again", {pub(displayName(display_)), pub(error.describe())});
  }
  outage_ = true;
  {
    std::lock_guard lock(mutex_);
    link_.reset();
  }
  forEachOpen([](Participant& participant) { participant.disconnected(); });
  retryLater();
}

void XcbPump::connect() {
  auto link = XcbLink::connect(display_, waker_);
  if (!link) return retryLater();
  {
    std::lock_guard lock(mutex_);
    link_ = *link;
  }
  retryDelay_ = kFirstRetry;
  if (std::exchange(outage_, false)) {
    xcbLogger().notice("Connected to the X display {} again", {pub(displayName(display_))});
  }
  forEachOpen([&](Participant& participant) { participant.connected(**link); });
}

void XcbPump::retryLater() {
  retryAt_ = Clock::now() + retryDelay_;
  retryDelay_ = std::min(retryDelay_ * 2, kLastRetry);
}

int XcbPump::pollTimeout(bool linked) const {
  if (busy_) return 0;
  if (linked) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(retryAt_ - Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, kLastRetry.count()));
}

void XcbPump::wait(const std::shared_ptr<XcbLink>& link) {
  // While another thread waits for a reply, the socket is that thread's to
  // read: it stays readable until that thread runs, and polling it would
  // spin on the very core the thread needs. Its wake (XcbLink::reply) says
  // when there is something to look at again.
  const bool awaited = link && link->replyAwaited();
  pollfd fds[2] = {
      {.fd = waker_->fd(), .events = POLLIN, .revents = 0},
      {.fd = link && !awaited ? xcb_get_file_descriptor(link->get()) : -1, .events = POLLIN, .revents = 0}};
  int timeout = pollTimeout(link != nullptr);
  if (awaited && timeout < 0) timeout = kAwaitedReplyLookMilliseconds;
  const int ready = ::poll(fds, link ? 2 : 1, timeout);
  if (ready > 0 && (fds[0].revents & POLLIN) != 0) waker_->drain();
}

void XcbPump::finish() {
  std::shared_ptr<XcbLink> link;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    link = std::exchange(link_, nullptr);
    // Work that never ran is dropped: it could only reach a stopped pump.
    posted_.clear();
  }
}

}  // namespace quandrel::platform

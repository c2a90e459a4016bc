#include "platform/linux/dbus/dbus_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/linux/dbus/dbus_message.h"

namespace quandrel::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kFirstRetry{250};
constexpr std::chrono::milliseconds kLastRetry{8000};
// sd_bus_process rounds before posted work gets its turn again.
constexpr int kProcessBurst = 64;
// The longest poll; sd-bus's own deadlines are usually nearer.
constexpr std::uint64_t kLongestWaitMilliseconds = 60000;

const char* orNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }
DbusError disconnected(std::string why) { return {kDbusErrorDisconnected, std::move(why)}; }

void wakeUp(int fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto ignored = ::write(fd, &one, sizeof one);
}

std::uint64_t monotonicMicroseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::uint64_t(now.tv_sec) * 1000000 + std::uint64_t(now.tv_nsec) / 1000;
}

}  // namespace

const Logger& dbusLogger() {
  static const Logger* const instance = new Logger("dbus");
  return *instance;
}

std::string dbusErrnoText(int error) { return std::generic_category().message(error < 0 ? -error : error); }

std::string orEmpty(const char* text) { return text == nullptr ? std::string() : std::string(text); }

DbusLoop::~DbusLoop() = default;

bool DbusLoop::start() {
  retryDelay_ = kFirstRetry;
  wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake_) {
    try {
      // The thread keeps the loop alive until it has ended.
      thread_ = std::thread([self = shared_from_this()] { self->run(); });
      threadId_ = thread_.get_id();
      return true;
    } catch (const std::system_error&) {
    }
  }
  // Nothing would ever run what is posted: refuse it from the start.
  std::lock_guard lock(mutex_);
  closed_ = true;
  return false;
}

bool DbusLoop::post(std::function<void()>&& work) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    posted_.push_back(std::move(work));
  }
  wakeUp(wake_.get());
  return true;
}

void DbusLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  if (wake_) wakeUp(wake_.get());
  if (!thread_.joinable()) return;
  if (std::this_thread::get_id() == threadId_) {
    // The last holder let go within a callback: the loop ends once that
    // callback returns.
    thread_.detach();
  } else {
    thread_.join();
  }
}

void DbusLoop::run() {
  for (;;) {
    // Opened before posted work runs, so that calls made while the loop
    // started find a connection.
    if (bus_ == nullptr && Clock::now() >= retryAt_) openBus();
    runPosted();
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    if (bus_ != nullptr) processBus();
    wait();
  }
  finish();
}

void DbusLoop::runPosted() {
  std::deque<std::function<void()>> work;
  {
    std::lock_guard lock(mutex_);
    work.swap(posted_);
  }
  for (auto& fn : work) fn();
}

void DbusLoop::finish() {
  closeBus();
  std::deque<std::function<void()>> work;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    work.swap(posted_);
  }
  // What was posted before the end still runs: its calls fail, as there is
  // no connection any more.
  for (auto& fn : work) fn();
  watches_.clear();
}

void DbusLoop::openBus() {
  sd_bus* bus = nullptr;
  const int r = opener_(&bus);
  if (r < 0) {
    if (!outage_) {
      dbusLogger().notice("Cannot open the {} bus ({}); trying again", {pub(description_), pub(dbusErrnoText(r))});
    }
    outage_ = true;
    retryLater();
    return;
  }
  bus_ = bus;
  up_ = false;
  // Installed before anything else is sent, so that no change in between
  // goes unseen.
  for (const auto& watch : std::vector(watches_)) watch->install(*this);
}

void DbusLoop::processBus() {
  busy_ = false;
  for (int round = 0; round < kProcessBurst; ++round) {
    const int r = sd_bus_process(bus_, nullptr);
    if (r < 0) return lostBus(r);
    if (!up_ && sd_bus_is_ready(bus_) > 0) {
      up_ = true;
      retryDelay_ = kFirstRetry;
      if (std::exchange(outage_, false)) dbusLogger().notice("Connected to the {} bus", {pub(description_)});
      for (const auto& watch : std::vector(watches_)) watch->up();
    }
    if (r == 0) {
      if (sd_bus_is_open(bus_) <= 0) lostBus(-ECONNRESET);
      return;
    }
  }
  busy_ = true;
}

void DbusLoop::lostBus(int error) {
  const bool wasUp = up_;
  if (!outage_) {
    dbusLogger().notice("Lost the {} bus ({}); reconnecting", {pub(description_), pub(dbusErrnoText(error))});
  }
  outage_ = true;
  closeBus();
  for (const auto& watch : std::vector(watches_)) watch->lost(wasUp);
  retryLater();
}

void DbusLoop::retryLater() {
  busy_ = false;
  retryAt_ = Clock::now() + retryDelay_;
  retryDelay_ = std::min(retryDelay_ * 2, kLastRetry);
}

void DbusLoop::closeBus() {
  for (const auto& watch : watches_) watch->release();
  if (bus_ != nullptr) bus_ = sd_bus_close_unref(bus_);
  up_ = false;
  // Freeing the bus dropped the calls' slots without a word: answer them.
  auto calls = std::exchange(pending_, {});
  for (auto& [id, call] : calls) call->done(std::unexpected(disconnected("the bus connection closed")));
}

int DbusLoop::pollTimeout() const {
  if (busy_) return 0;
  if (bus_ == nullptr) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(retryAt_ - Clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, kLongestWaitMilliseconds));
  }
  std::uint64_t until = 0;
  if (sd_bus_get_timeout(bus_, &until) <= 0 || until == UINT64_MAX) return -1;
  const std::uint64_t now = monotonicMicroseconds();
  if (until <= now) return 0;
  return static_cast<int>(std::min<std::uint64_t>((until - now + 999) / 1000, kLongestWaitMilliseconds));
}

void DbusLoop::wait() {
  pollfd fds[2] = {{.fd = wake_.get(), .events = POLLIN, .revents = 0}, {.fd = -1, .events = 0, .revents = 0}};
  if (bus_ != nullptr) {
    fds[1].fd = sd_bus_get_fd(bus_);
    const int events = sd_bus_get_events(bus_);
    if (fds[1].fd < 0) return lostBus(fds[1].fd);
    if (events < 0) return lostBus(events);
    fds[1].events = static_cast<short>(events);
  }
  const int ready = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, pollTimeout());
  if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
    std::uint64_t count = 0;
    [[maybe_unused]] auto ignored = ::read(wake_.get(), &count, sizeof count);
  }
}

void DbusLoop::call(const DbusMethodCall& call, std::function<void(const DbusReply&)> done) {
  if (bus_ == nullptr) return done(std::unexpected(disconnected("no connection to the " + description_ + " bus")));
  sd_bus_message* message = nullptr;
  int r = sd_bus_message_new_method_call(bus_, &message, orNull(call.destination), call.path.c_str(),
                                         orNull(call.interface), call.member.c_str());
  if (r >= 0) r = appendArguments(message, call.arguments);
  if (r < 0) {
    sd_bus_message_unref(message);
    return done(std::unexpected(DbusError{kDbusErrorInvalidArgs, "cannot make the call: " + dbusErrnoText(r)}));
  }
  auto pending = std::make_unique<PendingCall>(PendingCall{this, nextCall_++, std::move(done)});
  const auto milliseconds = std::max<std::int64_t>(1, call.timeout.count());
  r = sd_bus_call_async(bus_, nullptr, message, onReply, pending.get(), static_cast<std::uint64_t>(milliseconds) * 1000);
  sd_bus_message_unref(message);
  if (r < 0) return pending->done(std::unexpected(disconnected("cannot send the call: " + dbusErrnoText(r))));
  const std::uint64_t id = pending->id;
  pending_.emplace(id, std::move(pending));
}

int DbusLoop::onReply(sd_bus_message* message, void* userdata, sd_bus_error*) {
  auto* call = static_cast<PendingCall*>(userdata);
  auto node = call->loop->pending_.extract(call->id);
  if (node.empty()) return 0;
  DbusReply reply;
  if (sd_bus_message_is_method_error(message, nullptr) > 0) {
    const sd_bus_error* error = sd_bus_message_get_error(message);
    reply = std::unexpected(
        DbusError{orEmpty(error ? error->name : nullptr), orEmpty(error ? error->message : nullptr)});
  } else if (auto arguments = readArguments(message)) {
    reply = std::move(*arguments);
  } else {
    reply = std::unexpected(DbusError{kDbusErrorInvalidArgs, "unreadable reply: " + dbusErrnoText(arguments.error())});
  }
  node.mapped()->done(reply);
  return 0;
}

void DbusLoop::addWatch(std::shared_ptr<Watch> watch) {
  watches_.push_back(watch);
  if (bus_ != nullptr) watch->install(*this);
}

void DbusLoop::removeWatch(const std::shared_ptr<Watch>& watch) {
  watch->release();
  std::erase(watches_, watch);
}

void DbusLoop::addMatch(Watch& watch, const std::string& rule, sd_bus_message_handler_t handler) {
  const int r = sd_bus_add_match_async(bus_, &watch.slot, rule.c_str(), handler, onMatchInstalled, &watch);
  if (r < 0) dbusLogger().error("Cannot add a bus match ({})", {pub(dbusErrnoText(r))});
}

void DbusLoop::addObject(Watch& watch, const std::string& path, sd_bus_message_handler_t handler) {
  const int r = sd_bus_add_object(bus_, &watch.slot, path.c_str(), handler, &watch);
  if (r < 0) dbusLogger().error("Cannot serve a bus object ({})", {pub(dbusErrnoText(r))});
}

int DbusLoop::onMatchInstalled(sd_bus_message* message, void*, sd_bus_error*) {
  // Without this handler sd-bus would close the whole connection over one
  // refused match.
  if (sd_bus_message_is_method_error(message, nullptr) > 0) {
    const sd_bus_error* error = sd_bus_message_get_error(message);
    dbusLogger().error("The bus refused a match: {}", {pub(orEmpty(error ? error->message : nullptr))});
  }
  return 0;
}

}  // namespace quandrel::platform

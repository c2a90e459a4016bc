#include "platform/linux/xcb/xcb_link.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace quandrel::platform {

XcbWaker::XcbWaker() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void XcbWaker::wake() const {
  if (!fd_ || std::this_thread::get_id() == pumpThread_) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] auto ignored = ::write(fd_.get(), &one, sizeof one);
}

void XcbWaker::drain() const {
  std::uint64_t count = 0;
  [[maybe_unused]] auto ignored = ::read(fd_.get(), &count, sizeof count);
}

std::expected<std::shared_ptr<XcbLink>, XcbError> XcbLink::connect(const std::string& display,
                                                                 std::shared_ptr<const XcbWaker> waker) {
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
  // xcb_connect never returns null: a failed connection is an object in the
  // error state, freed with xcb_disconnect like any other.
  if (const int broken = xcb_connection_has_error(connection); broken != 0) {
    xcb_disconnect(connection);
    return std::unexpected(XcbError::connection(broken));
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem <= 0) {
    xcb_disconnect(connection);
    return std::unexpected(XcbError::connection(XCB_CONN_CLOSED_INVALID_SCREEN));
  }
  return std::shared_ptr<XcbLink>(new XcbLink(connection, screens.data, std::move(waker)));
}

XcbLink::~XcbLink() { xcb_disconnect(connection_); }

std::expected<void, XcbError> XcbLink::alive() const {
  if (const int broken = xcb_connection_has_error(connection_); broken != 0) {
    return std::unexpected(XcbError::connection(broken));
  }
  return {};
}

std::expected<void, XcbError> XcbLink::check(xcb_void_cookie_t cookie) const {
  auto result = [&] {
    const Awaiting awaiting(awaiting_);
    return xcbCheck(connection_, cookie);
  }();
  wakePump();
  return result;
}

std::expected<void, XcbError> XcbLink::flush() const {
  const bool sent = xcb_flush(connection_) > 0;
  wakePump();
  if (!sent) return std::unexpected(XcbError::of(connection_, XcbError::connection(XCB_CONN_ERROR)));
  return {};
}

std::expected<xcb_atom_t, XcbError> XcbLink::atom(std::string_view name) {
  std::string key(name);
  {
    std::lock_guard lock(atomsMutex_);
    if (auto found = atoms_.find(key); found != atoms_.end()) return found->second;
  }
  // Asked outside the lock: two threads may both ask, and get the same atom.
  auto reply = this->reply(xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(key.size()), key.data()),
                           xcb_intern_atom_reply);
  if (!reply) return std::unexpected(reply.error());
  const xcb_atom_t atom = (*reply)->atom;
  std::lock_guard lock(atomsMutex_);
  atoms_.emplace(std::move(key), atom);
  return atom;
}

const xcb_query_extension_reply_t* XcbLink::extension(xcb_extension_t* extension) const {
  const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection_, extension);
  wakePump();
  return data;
}

const XcbExtensions& XcbLink::extensions() {
  std::call_once(extensionsAsked_, [this] { extensions_ = queryExtensions(*this); });
  return extensions_;
}

}  // namespace quandrel::platform

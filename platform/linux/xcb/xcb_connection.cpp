#include "platform/linux/xcb/xcb_connection.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "platform/linux/xcb/xcb_pump.h"

namespace quandrel::platform {

namespace {

const char* roleLabel(XcbRole role) {
  switch (role) {
    case XcbRole::input:
      return "xcb-input";
    case XcbRole::windows:
      return "xcb-windows";
  }
  return "xcb";
}

struct SharedConnections {
  std::mutex mutex;
  std::map<std::pair<XcbRole, std::string>, std::weak_ptr<XcbConnection>> byRole;
};

SharedConnections& sharedConnections() {
  static SharedConnections* const instance = new SharedConnections();
  return *instance;
}

}  // namespace

const Logger& xcbLogger() {
  static const Logger* const instance = new Logger("x11");
  return *instance;
}

PlatformError platformError(const XcbError& error, const std::string& what) {
  return PlatformError::failed(what + ": " + error.describe());
}

std::expected<std::shared_ptr<XcbConnection>, PlatformError> XcbConnection::shared(XcbRole role,
                                                                                   const std::string& display) {
  if (display.empty()) {
    const char* fromEnvironment = std::getenv("DISPLAY");
    if (fromEnvironment == nullptr || *fromEnvironment == '\0') {
      return std::unexpected(PlatformError::unavailable("no X display (DISPLAY is not set)"));
    }
  }
  auto& connections = sharedConnections();
  std::lock_guard lock(connections.mutex);
  auto& slot = connections.byRole[{role, display}];
  if (auto existing = slot.lock()) return existing;
  auto made = start(display, roleLabel(role));
  if (made) slot = *made;
  return made;
}

std::expected<std::shared_ptr<XcbConnection>, PlatformError> XcbConnection::open(const std::string& display,
                                                                                 const std::string& label) {
  return start(display, label);
}

std::expected<std::shared_ptr<XcbConnection>, PlatformError> XcbConnection::start(const std::string& display,
                                                                                  const std::string& label) {
  auto pump = std::make_shared<XcbPump>(display, label);
  if (auto started = pump->start(); !started) return std::unexpected(started.error());
  return std::shared_ptr<XcbConnection>(new XcbConnection(std::move(pump)));
}

XcbConnection::~XcbConnection() { stop(); }

std::shared_ptr<XcbLink> XcbConnection::link() const { return pump_->link(); }

std::expected<std::shared_ptr<XcbLink>, PlatformError> XcbConnection::linkOrError() const {
  auto current = pump_->link();
  if (!current) return std::unexpected(PlatformError::failed("the X display is gone"));
  return current;
}

std::unique_ptr<XcbConnection::Registration> XcbConnection::addParticipant(Participant& participant) {
  return pump_->add(participant);
}

bool XcbConnection::post(std::function<void()> work) { return pump_->post(std::move(work)); }

void XcbConnection::stop() { pump_->stop(); }

bool XcbConnection::onPumpThread() const { return std::this_thread::get_id() == pump_->threadId(); }

std::thread::id XcbConnection::pumpThread() const { return pump_->threadId(); }

}  // namespace quandrel::platform

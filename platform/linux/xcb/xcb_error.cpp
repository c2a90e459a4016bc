#include "platform/linux/xcb/xcb_error.h"

#include <array>
#include <string_view>

namespace quandrel::platform {

namespace {

// Core protocol error names, by code.
constexpr std::array<std::string_view, 18> kCoreErrorNames = {
    "Success",   "BadRequest",  "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
    "BadCursor", "BadFont",     "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
    "BadColormap", "BadGC",     "BadIDChoice", "BadName",     "BadLength", "BadImplementation"};

}  // namespace

XcbError XcbError::fromEvent(const xcb_generic_error_t& error) {
  XcbError made;
  made.kind = Kind::protocol;
  made.code = error.error_code;
  made.majorOpcode = error.major_code;
  made.minorOpcode = error.minor_code;
  return made;
}

XcbError XcbError::connection(int connectionError) {
  XcbError made;
  made.kind = Kind::connection;
  made.connectionError = connectionError;
  return made;
}

XcbError XcbError::of(xcb_connection_t* connection, XcbError fallback) {
  const int broken = connection == nullptr ? XCB_CONN_ERROR : xcb_connection_has_error(connection);
  return broken != 0 ? XcbError::connection(broken) : fallback;
}

std::string XcbError::describe() const {
  if (kind == Kind::connection) return "connection: " + xcbConnectionErrorText(connectionError);
  return xcbErrorName(code) + " (request " + std::to_string(majorOpcode) + "." + std::to_string(minorOpcode) + ")";
}

std::string xcbErrorName(std::uint8_t code) {
  if (code < kCoreErrorNames.size()) return std::string(kCoreErrorNames[code]);
  return "extension error " + std::to_string(code);
}

std::string xcbConnectionErrorText(int connectionError) {
  switch (connectionError) {
    case 0:
      return "no error";
    case XCB_CONN_ERROR:
      return "socket, pipe or stream error";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
      return "extension not supported";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
      return "out of memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
      return "request too long";
    case XCB_CONN_CLOSED_PARSE_ERR:
      return "cannot parse the display name";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      return "no such screen on the display";
    case XCB_CONN_CLOSED_FDPASSING_FAILED:
      return "file descriptor passing failed";
    default:
      return "connection error " + std::to_string(connectionError);
  }
}

std::expected<void, XcbError> xcbCheck(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
  XcbPointer<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
  if (error) return std::unexpected(XcbError::fromEvent(*error));
  // A broken connection answers "no error" to every check.
  const int broken = xcb_connection_has_error(connection);
  if (broken != 0) return std::unexpected(XcbError::connection(broken));
  return {};
}

}  // namespace quandrel::platform

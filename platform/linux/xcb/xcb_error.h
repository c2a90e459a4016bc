#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <expected>
#include <memory>
#include <string>

namespace quandrel::platform {

// The error trap: what a request, or the connection under it, failed with, as
// a value. An X error never ends the program: checked requests and replies
// turn it into an XcbError, and errors of unchecked requests reach the event
// pump, which logs them.
struct XcbError {
  enum class Kind {
    // The server refused the request (`code`, `majorOpcode`, `minorOpcode`).
    protocol,
    // The connection is broken or could not be made (`connectionError`, one
    // of XCB_CONN_ERROR, XCB_CONN_CLOSED_*); nothing more will work on it.
    connection,
  };

  Kind kind = Kind::protocol;
  std::uint8_t code = 0;
  std::uint8_t majorOpcode = 0;
  std::uint16_t minorOpcode = 0;
  int connectionError = 0;

  static XcbError fromEvent(const xcb_generic_error_t& error);
  static XcbError connection(int connectionError);
  // The connection's own error when it has one, else `fallback`.
  static XcbError of(xcb_connection_t* connection, XcbError fallback);

  bool connectionLost() const { return kind == Kind::connection; }
  // The server refused the request as not allowed (XCB_ACCESS): a grab
  // another client holds, for one.
  bool accessRefused() const { return kind == Kind::protocol && code == XCB_ACCESS; }
  // For logs: the error's name and the request's opcodes. Never the error's
  // value field, which may hold a key code or another caller's datum.
  std::string describe() const;

  friend bool operator==(const XcbError&, const XcbError&) = default;
};

// The name of an X error code (core codes; extension codes by number).
std::string xcbErrorName(std::uint8_t code);
// What an XCB_CONN_* code means, for logs.
std::string xcbConnectionErrorText(int connectionError);

struct XcbFree {
  void operator()(void* reply) const { std::free(reply); }
};
// A reply or event allocated by xcb: freed with free().
template <typename T>
using XcbPointer = std::unique_ptr<T, XcbFree>;

// Waits for the reply to `cookie` (through `replyFunction`, an
// xcb_*_reply): the reply, or the X error or connection failure that ended it.
template <typename Reply, typename Cookie>
std::expected<XcbPointer<Reply>, XcbError> xcbReply(xcb_connection_t* connection, Cookie cookie,
                                                     Reply* (*replyFunction)(xcb_connection_t*, Cookie,
                                                                             xcb_generic_error_t**)) {
  xcb_generic_error_t* error = nullptr;
  XcbPointer<Reply> reply(replyFunction(connection, cookie, &error));
  XcbPointer<xcb_generic_error_t> owned(error);
  if (owned) return std::unexpected(XcbError::fromEvent(*owned));
  if (!reply) return std::unexpected(XcbError::of(connection, XcbError::connection(XCB_CONN_ERROR)));
  return reply;
}

// Waits for the outcome of a checked request (one made with *_checked).
std::expected<void, XcbError> xcbCheck(xcb_connection_t* connection, xcb_void_cookie_t cookie);

}  // namespace quandrel::platform

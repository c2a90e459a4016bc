#pragma once

#include <array>
#include <asio/buffer.hpp>
#include <asio/read.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <system_error>
#include <utility>

#include "ipc/local_frame.h"
#include "runtime/bytes.h"

namespace quandrel::ipc {

// Where reading a frame stopped: before a whole acceptable header arrived
// (the stream closed or failed, or the header announced too much), or
// within the payload.
enum class FrameReadFailure { header, payload };
using FrameReadResult = std::expected<Bytes, FrameReadFailure>;

// Reads one local frame (LocalFrame) from `stream`, an asio stream: a local
// socket, or a posix::stream_descriptor over a pipe. Calls `done` once with
// the payload or the failure, from the stream's executor. `stream` must
// outlive the read (let `done` hold what owns it); one read at a time.
template <typename Stream, typename Done>
void asyncReadFrame(Stream& stream, std::size_t maximumPayload, Done done) {
  struct Reading {
    std::array<std::uint8_t, LocalFrame::kHeaderBytes> header{};
    Bytes payload;
  };
  auto reading = std::make_shared<Reading>();
  asio::async_read(
      stream, asio::buffer(reading->header),
      [&stream, maximumPayload, reading, done = std::move(done)](const std::error_code& error, std::size_t) mutable {
        const auto length = error ? std::nullopt : LocalFrame::payloadLength(reading->header, maximumPayload);
        if (!length) return done(FrameReadResult(std::unexpected(FrameReadFailure::header)));
        reading->payload.resize(*length);
        asio::async_read(stream, asio::buffer(reading->payload),
                         [reading, done = std::move(done)](const std::error_code& error, std::size_t) mutable {
                           if (error) return done(FrameReadResult(std::unexpected(FrameReadFailure::payload)));
                           done(FrameReadResult(std::move(reading->payload)));
                         });
      });
}

}  // namespace quandrel::ipc

#include "ipc/local_server.h"

#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <cmath>
#include <string_view>
#include <utility>

#include "ipc/async_frame_read.h"
#include "ipc/unix_socket.h"
#include "runtime/close_on_exec.h"
#include "runtime/serial_queue.h"

namespace quandrel::ipc {

namespace {

using LocalSocket = asio::local::stream_protocol::socket;

constexpr double kAcceptRetrySeconds = 0.1;

std::chrono::steady_clock::duration secondsFrom(double seconds) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(std::fmax(seconds, 0)));
}

}  // namespace

// The serving state; touched only on `queue_`.
class LocalServer::Core {
public:
  Core(FileDescriptor listening, Options options, const Logger& logger, Respond respond)
      : options_(std::move(options)),
        logger_(logger),
        respond_(std::move(respond)),
        queue_(std::make_unique<SerialQueue>(options_.queueLabel)) {
    queue_->sync([&] {
      acceptor_.emplace(queue_->ioContext());
      retry_.emplace(queue_->ioContext());
      acceptor_->assign(asio::local::stream_protocol(), listening.release());
      accept();
    });
  }

  // Closes the listening socket and every connection. The asio objects go on
  // the queue, then the queue itself, which drops the handlers still pending
  // without running them.
  ~Core() {
    queue_->sync([this] {
      stopped_ = true;
      acceptor_.reset();
      retry_.reset();
    });
    queue_.reset();
  }

private:
  // One accepted connection: frame, answer, close, all before its deadline.
  struct Session {
    explicit Session(LocalSocket socket) : socket(std::move(socket)), deadline(this->socket.get_executor()) {}
    LocalSocket socket;
    asio::steady_timer deadline;
    Bytes answer;
    bool finished = false;
  };

  void accept() {
    acceptor_->async_accept([this](const std::error_code& error, LocalSocket socket) {
      if (stopped_) return;
      if (error) {
        logger_.error("{} accept failed: {}", {pub(options_.name), pub(error.message())});
        retry_->expires_after(secondsFrom(kAcceptRetrySeconds));
        retry_->async_wait([this](const std::error_code& waited) {
          if (!waited && !stopped_) accept();
        });
        return;
      }
      // asio accepts without close-on-exec.
      markCloseOnExec(socket.native_handle());
      admit(std::move(socket));
      accept();
    });
  }

  void admit(LocalSocket socket) {
    if (peerUser(socket.native_handle()) != options_.allowedUser) {
      logger_.error("{} refused a connection from another user", {pub(options_.name)});
      return;
    }
    if (sessions_ >= options_.maximumConnections) {
      logger_.notice("{} busy; a connection was closed", {pub(options_.name)});
      return;
    }
    ++sessions_;
    auto session = std::make_shared<Session>(std::move(socket));
    session->deadline.expires_after(secondsFrom(options_.messageTimeout));
    session->deadline.async_wait([session](const std::error_code& error) {
      if (error) return;
      std::error_code ignored;
      session->socket.close(ignored);
    });
    asyncReadFrame(session->socket, options_.maximumPayload,
                   [this, session](FrameReadResult frame) { answer(session, std::move(frame)); });
  }

  void answer(const std::shared_ptr<Session>& session, FrameReadResult frame) {
    if (!frame && frame.error() == FrameReadFailure::header) return finish(session, "unreadable header");
    auto answer = frame ? respond_(std::move(*frame)) : std::nullopt;
    if (!answer) return finish(session, "malformed message");
    session->answer = std::move(*answer);
    asio::async_write(session->socket, asio::buffer(session->answer),
                      [this, session](const std::error_code&, std::size_t) { finish(session, {}); });
  }

  void finish(const std::shared_ptr<Session>& session, std::string_view problem) {
    if (session->finished) return;
    session->finished = true;
    if (!problem.empty()) logger_.notice("{} dropped a connection: {}", {pub(options_.name), pub(problem)});
    // The slot frees before the peer can see the connection close.
    --sessions_;
    std::error_code ignored;
    session->deadline.cancel();
    session->socket.close(ignored);
  }

  const Options options_;
  const Logger& logger_;
  Respond respond_;
  std::unique_ptr<SerialQueue> queue_;
  std::optional<asio::local::stream_protocol::acceptor> acceptor_;
  std::optional<asio::steady_timer> retry_;
  std::size_t sessions_ = 0;
  bool stopped_ = false;
};

LocalServer::LocalServer(FileDescriptor listening, Options options, const Logger& logger, Respond respond)
    : core_(std::make_unique<Core>(std::move(listening), std::move(options), logger, std::move(respond))) {}

LocalServer::~LocalServer() = default;

}  // namespace quandrel::ipc

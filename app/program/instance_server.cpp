#include "app/program/instance_server.h"

#include <fcntl.h>
#include <sys/file.h>

#include <array>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <cmath>
#include <optional>

#include "app/program/instance_message.h"
#include "app/program/instance_request.h"
#include "app/program/unix_socket.h"
#include "runtime/logger.h"
#include "runtime/serial_queue.h"

namespace quandrel {

namespace {

using Socket = asio::local::stream_protocol::socket;

constexpr std::string_view kQueueLabel = "com.brightwerks.Quandrel.single-instance";
constexpr double kAcceptRetrySeconds = 0.1;

const Logger& instanceLogger() {
  static const Logger instance("single-instance");
  return instance;
}

}  // namespace

// One accepted connection: header, payload, acknowledgement, close, all
// before its deadline. Lives on the server's queue.
struct InstanceServer::Session {
  explicit Session(Socket socket) : socket(std::move(socket)), deadline(this->socket.get_executor()) {}
  Socket socket;
  asio::steady_timer deadline;
  std::array<std::uint8_t, InstanceMessage::kHeaderBytes> header{};
  Bytes payload;
  bool finished = false;
  static constexpr std::uint8_t kAnswer = InstanceMessage::kAcknowledgement;
};

// The serving state; touched only on `queue`.
class InstanceServer::Core {
public:
  Core(int listenFd, const InstanceOptions& options, Executor& deliverOn, Handler handler)
      : options_(options),
        deliverOn_(deliverOn),
        handler_(std::make_shared<const Handler>(std::move(handler))),
        queue_(std::make_unique<SerialQueue>(std::string(kQueueLabel))) {
    queue_->sync([&] {
      acceptor_.emplace(queue_->ioContext());
      retry_.emplace(queue_->ioContext());
      acceptor_->assign(asio::local::stream_protocol(), listenFd);
      accept();
    });
  }

  // Closes the listening descriptor and every connection. The asio objects go
  // on the queue, then the queue itself, which drops the handlers still
  // pending without running them.
  ~Core() {
    queue_->sync([this] {
      stopped_ = true;
      acceptor_.reset();
      retry_.reset();
    });
    queue_.reset();
  }

private:
  void accept() {
    acceptor_->async_accept([this](const std::error_code& error, Socket socket) {
      if (stopped_) return;
      if (error) {
        instanceLogger().error("Instance socket accept failed: {}", {pub(error.message())});
        retry_->expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(kAcceptRetrySeconds)));
        retry_->async_wait([this](const std::error_code& waited) {
          if (!waited && !stopped_) accept();
        });
        return;
      }
      admit(std::move(socket));
      accept();
    });
  }

  void admit(Socket socket) {
    if (peerUser(socket.native_handle()) != options_.allowedUser) {
      instanceLogger().error("Instance socket refused a connection from another user");
      return;
    }
    if (sessions_ >= options_.maximumConnections) {
      instanceLogger().notice("Instance socket busy; a connection was closed");
      return;
    }
    ++sessions_;
    auto session = std::make_shared<Session>(std::move(socket));
    session->deadline.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::fmax(options_.messageTimeout, 0))));
    session->deadline.async_wait([session](const std::error_code& error) {
      if (error) return;
      std::error_code ignored;
      session->socket.close(ignored);
    });
    asio::async_read(session->socket, asio::buffer(session->header),
                     [this, session](const std::error_code& error, std::size_t) { readPayload(session, error); });
  }

  void readPayload(const std::shared_ptr<Session>& session, const std::error_code& error) {
    const auto length = error ? std::nullopt : InstanceMessage::payloadLength(session->header);
    if (!length) return finish(session, "unreadable header");
    session->payload.resize(*length);
    asio::async_read(session->socket, asio::buffer(session->payload),
                     [this, session](const std::error_code& error, std::size_t) { deliver(session, error); });
  }

  void deliver(const std::shared_ptr<Session>& session, const std::error_code& error) {
    auto arguments = error ? std::nullopt : InstanceMessage::decodePayload(session->payload);
    if (!arguments || !InstanceRequest::parse(*arguments)) return finish(session, "malformed message");
    deliverOn_.async([handler = handler_, arguments = std::move(*arguments)]() mutable {
      (*handler)(std::move(arguments));
    });
    asio::async_write(session->socket, asio::buffer(&Session::kAnswer, 1),
                      [this, session](const std::error_code&, std::size_t) { finish(session, {}); });
  }

  void finish(const std::shared_ptr<Session>& session, std::string_view problem) {
    if (session->finished) return;
    session->finished = true;
    if (!problem.empty()) instanceLogger().notice("Instance socket dropped a connection: {}", {pub(problem)});
    // The slot frees before the peer can see the connection close.
    --sessions_;
    std::error_code ignored;
    session->deadline.cancel();
    session->socket.close(ignored);
  }

  const InstanceOptions options_;
  Executor& deliverOn_;
  std::shared_ptr<const Handler> handler_;
  std::unique_ptr<SerialQueue> queue_;
  std::optional<asio::local::stream_protocol::acceptor> acceptor_;
  std::optional<asio::steady_timer> retry_;
  std::size_t sessions_ = 0;
  bool stopped_ = false;
};

InstanceServer::InstanceServer(std::filesystem::path socketPath, int lockFd, int listenFd,
                               const InstanceOptions& options)
    : socketPath_(std::move(socketPath)), lockFd_(lockFd), listenFd_(listenFd), options_(options) {}

InstanceServer::~InstanceServer() {
  if (core_) {
    core_.reset();
  } else {
    ::close(listenFd_);
  }
  // The socket file goes while the lock is still held, so it cannot be a
  // newer instance's.
  ::unlink(socketPath_.c_str());
  ::close(lockFd_);
}

void InstanceServer::serve(Executor& deliverOn, Handler handler) {
  if (core_) return;
  core_ = std::make_unique<Core>(listenFd_, options_, deliverOn, std::move(handler));
}

}  // namespace quandrel

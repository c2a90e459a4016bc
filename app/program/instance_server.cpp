#include "app/program/instance_server.h"

#include <optional>
#include <utility>

#include "app/program/instance_message.h"
#include "app/program/instance_request.h"
#include "runtime/logger.h"

namespace quandrel {

namespace {

constexpr std::string_view kQueueLabel = "com.brightwerks.Quandrel.single-instance";
constexpr std::string_view kSocketLogName = "Instance socket";

const Logger& instanceLogger() {
  static const Logger instance("single-instance");
  return instance;
}

}  // namespace

InstanceServer::InstanceServer(std::filesystem::path socketPath, FileDescriptor lock, FileDescriptor listening,
                               const InstanceOptions& options)
    : socketPath_(std::move(socketPath)), lock_(std::move(lock)), listening_(std::move(listening)), options_(options) {}

InstanceServer::~InstanceServer() {
  server_.reset();
  listening_.reset();
  // The socket file goes while the lock is still held, so it cannot be a
  // newer instance's.
  ::unlink(socketPath_.c_str());
  lock_.reset();
}

void InstanceServer::serve(Executor& deliverOn, Handler handler) {
  if (server_) return;
  // Shared with the deliveries still queued on `deliverOn` when the server goes.
  auto shared = std::make_shared<const Handler>(std::move(handler));
  auto respond = [&deliverOn, shared](Bytes payload) -> std::optional<Bytes> {
    auto arguments = InstanceMessage::decodePayload(payload);
    if (!arguments || !InstanceRequest::parse(*arguments)) return std::nullopt;
    deliverOn.async([shared, arguments = std::move(*arguments)]() mutable { (*shared)(std::move(arguments)); });
    return Bytes{InstanceMessage::kAcknowledgement};
  };
  ipc::LocalServer::Options serving{.name = std::string(kSocketLogName),
                                    .queueLabel = std::string(kQueueLabel),
                                    .allowedUser = options_.allowedUser,
                                    .messageTimeout = options_.messageTimeout,
                                    .maximumConnections = options_.maximumConnections,
                                    .maximumPayload = InstanceMessage::kMaximumPayload};
  server_ = std::make_unique<ipc::LocalServer>(std::move(listening_), std::move(serving), instanceLogger(),
                                               std::move(respond));
}

}  // namespace quandrel

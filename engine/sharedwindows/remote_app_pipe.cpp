#include "engine/sharedwindows/remote_app_pipe.h"

#include <any>
#include <utility>

namespace quandrel {

RemoteAppPipe::RemoteAppPipe(FileDescriptor reader, FileDescriptor writer, Executor& deliveries)
    : channel_(ipc::PipeChannel::make(std::move(reader), std::move(writer), deliveries,
                                      [](ByteSpan record) -> std::optional<std::any> {
                                        auto message = RemoteAppLocalMessage::decode(record);
                                        if (!message) return std::nullopt;
                                        return std::any(std::move(*message));
                                      })) {
  // The callbacks read the members at delivery time, so they may be set
  // after construction.
  channel_->receive = [this](std::any record, Bytes payload) {
    if (receive) receive(std::any_cast<const RemoteAppLocalMessage&>(record), payload);
  };
  channel_->onClosed = [this] {
    if (onClosed) onClosed();
  };
}

RemoteAppPipe::~RemoteAppPipe() {
  channel_->receive = nullptr;
  channel_->onClosed = nullptr;
  channel_.reset();
}

void RemoteAppPipe::start() { channel_->start(); }

void RemoteAppPipe::send(const RemoteAppLocalMessage& message, Bytes payload) {
  auto record = message.encode();
  if (!record) return;
  channel_->send(*record, std::move(payload));
}

void RemoteAppPipe::close() { channel_->close(); }

bool RemoteAppPipe::closed() const { return channel_->closed(); }

}  // namespace quandrel

#pragma once

#include <functional>
#include <memory>

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "engine/transport/net/listener.h"
#include "runtime/io_section.h"

namespace quandrel::net {

// State reporting and hand-over of new connections shared by the listeners.
class ListenerBase : public Listener, public std::enable_shared_from_this<ListenerBase> {
public:
  void setStateHandler(StateHandler handler) override { stateHandler_ = std::move(handler); }
  void setNewConnectionHandler(NewConnectionHandler handler) override { newConnectionHandler_ = std::move(handler); }
  ConnectionState state() const override { return state_; }

protected:
  explicit ListenerBase(asio::io_context& io) : io_(io), section_(IoSection::of(io)) {}

  bool isFinal() const {
    return state_.phase == ConnectionState::Phase::failed || state_.phase == ConnectionState::Phase::cancelled;
  }

  void report(ConnectionState state) {
    state_ = state;
    asio::post(io_, IoSection::exclusive(section_, [weak = weak_from_this(), state = std::move(state)] {
                 auto self = weak.lock();
                 if (!self || !self->stateHandler_) return;
                 const StateHandler handler = self->stateHandler_;
                 handler(state);
               }));
  }

  // Posts `connection` to the new-connection handler current at delivery;
  // without one (or once this listener is gone) it is cancelled.
  void handOut(std::shared_ptr<Connection> connection) {
    asio::post(io_, IoSection::exclusive(section_, [weak = weak_from_this(), connection = std::move(connection)] {
                 auto self = weak.lock();
                 if (!self || !self->newConnectionHandler_ || self->state_.phase == ConnectionState::Phase::cancelled) {
                   connection->cancel();
                   return;
                 }
                 const NewConnectionHandler handler = self->newConnectionHandler_;
                 handler(connection);
               }));
  }

  asio::io_context& io_;
  // The section of io_'s handlers (see IoSection), looked up once.
  const std::shared_ptr<const IoSection::Enter> section_;

private:
  StateHandler stateHandler_;
  NewConnectionHandler newConnectionHandler_;
  ConnectionState state_;
};

}  // namespace quandrel::net

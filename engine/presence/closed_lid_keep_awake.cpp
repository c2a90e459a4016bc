#include "engine/presence/closed_lid_keep_awake.h"

#include "engine/wire/records/screen_environment.h"

namespace quandrel {

std::shared_ptr<ClosedLidKeepAwake> ClosedLidKeepAwake::make(Link link, Scheduler& scheduler) {
  auto client = std::shared_ptr<ClosedLidKeepAwake>(new ClosedLidKeepAwake(std::move(link), scheduler));
  client->refresh();
  return client;
}

ClosedLidKeepAwake::~ClosedLidKeepAwake() {
  for (const auto& work : {timer_, releaseWork_, approvalPoll_}) {
    if (work) work->cancel();
  }
}

std::string_view ClosedLidKeepAwake::rawValue(Status status) {
  return ScreenEnvironment::kClosedLidProtectionStatuses[static_cast<std::size_t>(status)];
}

std::optional<ClosedLidKeepAwake::Status> ClosedLidKeepAwake::fromRawValue(std::string_view text) {
  const auto& raw = ScreenEnvironment::kClosedLidProtectionStatuses;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == text) return static_cast<Status>(i);
  }
  return std::nullopt;
}

void ClosedLidKeepAwake::setStatus(Status status) {
  if (status == status_) return;
  status_ = status;
  if (changed) changed();
}

void ClosedLidKeepAwake::refresh() {
  if (!link_.supported) return setStatus(Status::unsupported);
  const Registration registration = link_.registration();
  const bool registrationChanged = registration_ != registration;
  registration_ = registration;
  if (registration == Registration::enabled && wanted_) {
    request();
  } else if (registration == Registration::enabled) {
    setStatus(Status::off);
  } else {
    disconnect();
    setStatus(Status::approval);
  }
  if (registrationChanged && changed) changed();
}

void ClosedLidKeepAwake::request() {
  if (requestId_) return;  // at most one request is outstanding
  std::weak_ptr<ClosedLidKeepAwake> weak = weak_from_this();
  if (!connection_) {
    const std::uint64_t id = ++connectionId_;
    connection_ = link_.connect([weak, id] {
      if (auto self = weak.lock()) self->failed(id);
    });
    if (!connection_) return failed(id);
  }
  const std::uint64_t connection = connectionId_;
  const std::uint64_t request = ++nextRequest_;
  requestId_ = request;
  connection_->setEnabled(true, [weak, connection, request](std::optional<bool> granted) {
    if (auto self = weak.lock()) self->reply(connection, request, granted);
  });
  scheduler_.after(kReplyDeadline, [weak, connection, request] {
    auto self = weak.lock();
    if (self && self->requestId_ == request) self->failed(connection);
  });
}

void ClosedLidKeepAwake::reply(std::uint64_t connection, std::uint64_t request, std::optional<bool> granted) {
  if (connection != connectionId_ || requestId_ != request) return;
  if (!granted) return failed(connection);  // the call itself failed
  if (!wanted_) return;
  requestId_.reset();
  // After a refusal the connection stays open and the next refresh asks again.
  setStatus(*granted ? Status::active : Status::unavailable);
}

void ClosedLidKeepAwake::failed(std::uint64_t connection) {
  if (connection != connectionId_) return;
  disconnect();
  setStatus(wanted_ ? Status::unavailable : Status::off);
}

void ClosedLidKeepAwake::disconnect() {
  ++connectionId_;  // every handler, reply and deadline of the old one is ignored from now on
  requestId_.reset();
  if (!connection_) return;
  // The old connection lives on until the helper answered its release, or
  // 3 s at the latest; it is closed from the queue, never inside its reply.
  auto old = std::make_shared<std::unique_ptr<Connection>>(std::move(connection_));
  Scheduler& scheduler = scheduler_;
  (*old)->setEnabled(false, [weakOld = std::weak_ptr(old), &scheduler](std::optional<bool>) {
    if (auto held = weakOld.lock()) scheduler.after(0, [held] { held->reset(); });
  });
  scheduler_.after(kInvalidationDelay, [old] { old->reset(); });
}

void ClosedLidKeepAwake::configure(bool enabled, bool immediately) {
  if (releaseWork_) releaseWork_->cancel();
  releaseWork_.reset();
  if (!enabled && wanted_ && !immediately && releaseGrace > 0) {
    releaseWork_ = scheduler_.after(releaseGrace, [weak = weak_from_this()] {
      auto self = weak.lock();
      if (!self) return;
      self->releaseWork_.reset();
      if (!self->wanted_) return;
      self->wanted_ = false;
      if (self->timer_) self->timer_->cancel();
      self->timer_.reset();
      self->disconnect();
      self->refresh();
    });
    return;
  }
  apply(enabled);
}

void ClosedLidKeepAwake::apply(bool enabled) {
  if (enabled == wanted_) return;
  wanted_ = enabled;
  if (timer_) timer_->cancel();
  timer_.reset();
  if (!enabled) {
    disconnect();
    return refresh();
  }
  if (!link_.supported) return setStatus(Status::unsupported);
  armRefreshTimer();
  refresh();
}

void ClosedLidKeepAwake::armRefreshTimer() {
  timer_ = scheduler_.after(kRefreshInterval, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->armRefreshTimer();
    self->refresh();
  });
}

void ClosedLidKeepAwake::approve() {
  if (!link_.supported) return;
  const Registration registration = link_.registration();
  if (registration == Registration::notRegistered || registration == Registration::notFound) {
    if (!link_.helperInstalled()) return setStatus(Status::unavailable);
    if (!link_.registerHelper() && link_.registration() != Registration::requiresApproval) {
      return setStatus(Status::unavailable);
    }
  }
  if (link_.registration() == Registration::requiresApproval) link_.openApprovalSettings();
  refresh();
  watchApproval(kApprovalPolls);
}

void ClosedLidKeepAwake::watchApproval(int remaining) {
  if (approvalPoll_) approvalPoll_->cancel();
  approvalPoll_.reset();
  if (status_ != Status::approval || remaining <= 0) return;
  approvalPoll_ = scheduler_.after(kApprovalPoll, [weak = weak_from_this(), remaining] {
    auto self = weak.lock();
    if (!self) return;
    self->approvalPoll_.reset();
    self->refresh();
    self->watchApproval(remaining - 1);
  });
}

}  // namespace quandrel

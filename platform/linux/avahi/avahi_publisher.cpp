#include "platform/linux/avahi/avahi_publisher.h"

#include <avahi-common/error.h>
#include <avahi-common/strlst.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/linux/avahi/txt_record.h"
#include "runtime/logger.h"

namespace quandrel::platform {

namespace {

struct TxtStringsDeleter {
  void operator()(AvahiStringList* list) const { avahi_string_list_free(list); }
};
using TxtStrings = std::unique_ptr<AvahiStringList, TxtStringsDeleter>;

// The TXT strings of an advertised record; null for none (the daemon then
// writes the single empty string).
TxtStrings txtStrings(const std::optional<TxtRecord>& txt) {
  AvahiStringList* list = nullptr;
  for (const auto& entry : txtRecordStrings(txt)) {
    list = avahi_string_list_add_arbitrary(list, reinterpret_cast<const std::uint8_t*>(entry.data()), entry.size());
  }
  return TxtStrings(list);
}

}  // namespace

struct AvahiPublisher::Record {
  AvahiPublisher* publisher = nullptr;
  std::string serviceType;
  std::string instanceName;
  std::uint16_t port = 0;
  // The latest record asked for: every registration uses it.
  std::optional<TxtRecord> txt;
  AvahiEntryGroup* group = nullptr;
  AvahiTimeout* retry = nullptr;
  // The daemon refused the name or type: nothing more is tried.
  bool refused = false;
  bool collisionLogged = false;
  bool ended = false;
};

// Ends its record as it goes. Holds the publisher weakly: it may outlive it.
class AvahiPublication final : public ServiceDiscovery::Publication {
public:
  AvahiPublication(std::weak_ptr<const void> owner, AvahiPublisher* publisher,
                   std::shared_ptr<AvahiPublisher::Record> record)
      : owner_(std::move(owner)), publisher_(publisher), record_(std::move(record)) {}

  ~AvahiPublication() override {
    if (!record_) return;
    if (auto alive = owner_.lock()) publisher_->core_.locked([&] { publisher_->end(record_); });
  }

  void updateTxt(std::optional<TxtRecord> txt) override {
    if (!record_) return;
    if (auto alive = owner_.lock()) publisher_->core_.locked([&] { publisher_->replaceTxt(record_, std::move(txt)); });
  }

private:
  std::weak_ptr<const void> owner_;
  AvahiPublisher* publisher_;
  // Null for a publication refused at once.
  std::shared_ptr<AvahiPublisher::Record> record_;
};

std::unique_ptr<ServiceDiscovery::Publication> AvahiPublisher::publish(std::weak_ptr<const void> owner,
                                                                      std::string_view serviceType,
                                                                      std::string_view instanceName,
                                                                      std::uint16_t port,
                                                                      std::optional<TxtRecord> txt) {
  if (txt) {
    if (auto problem = txtRecordProblem(*txt); !problem.empty()) {
      discoveryLogger().error("Cannot advertise {} as {} with its TXT record: {}",
                              {pub(serviceType), priv(instanceName), pub(problem)});
      return std::make_unique<AvahiPublication>(std::move(owner), this, nullptr);
    }
  }
  auto record = std::make_shared<Record>();
  record->publisher = this;
  record->serviceType = std::string(serviceType);
  record->instanceName = std::string(instanceName);
  record->port = port;
  record->txt = std::move(txt);
  if (!core_.locked([&] {
        records_.push_back(record);
        advertise(record);
      })) {
    record->ended = true;
  }
  return std::make_unique<AvahiPublication>(std::move(owner), this, std::move(record));
}

void AvahiPublisher::clientRunning() {
  for (const auto& record : std::vector(records_)) advertise(record);
}

void AvahiPublisher::clientRegistering() {
  // The host name is being (re)established: advertisements wait for it.
  for (const auto& record : records_) {
    if (record->group != nullptr) avahi_entry_group_reset(record->group);
  }
}

void AvahiPublisher::clientLost(bool) {
  for (const auto& record : records_) {
    if (record->group != nullptr) core_.bury(record->group, record);
    record->group = nullptr;
    if (record->retry != nullptr) core_.api()->timeout_free(record->retry);
    record->retry = nullptr;
  }
}

void AvahiPublisher::clientShutDown() {
  for (const auto& record : records_) {
    record->ended = true;
    record->group = nullptr;
    if (record->retry != nullptr) core_.api()->timeout_free(record->retry);
    record->retry = nullptr;
  }
  records_.clear();
}

void AvahiPublisher::onGroup(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata) {
  auto* record = static_cast<Record*>(userdata);
  AvahiPublisher& self = *record->publisher;
  AvahiClientCore::InCallback inCallback(&self.core_);
  if (record->ended || record->group != group) return;
  switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
      record->collisionLogged = false;
      discoveryLogger().info("Advertising {} as {} on port {}",
                             {pub(record->serviceType), priv(record->instanceName), pub(record->port)});
      break;
    case AVAHI_ENTRY_GROUP_COLLISION:
      self.logCollision(*record, "another service on the network");
      avahi_entry_group_reset(group);
      self.retryLater(*record);
      break;
    case AVAHI_ENTRY_GROUP_FAILURE:
      discoveryLogger().error(
          "Advertising {} failed: {}",
          {pub(record->serviceType), pub(avahiError(avahi_client_errno(avahi_entry_group_get_client(group))))});
      break;
    case AVAHI_ENTRY_GROUP_UNCOMMITED:
    case AVAHI_ENTRY_GROUP_REGISTERING:
      break;
  }
}

void AvahiPublisher::onRetry(AvahiTimeout* timeout, void* userdata) {
  auto* record = static_cast<Record*>(userdata);
  AvahiPublisher& self = *record->publisher;
  AvahiClientCore::InCallback inCallback(&self.core_);
  self.core_.api()->timeout_free(timeout);
  record->retry = nullptr;
  for (const auto& held : self.records_) {
    if (held.get() == record) {
      self.advertise(held);
      break;
    }
  }
}

void AvahiPublisher::logCollision(Record& record, std::string_view where) {
  // Logged once per advertisement; the retries that follow stay quiet.
  if (!record.collisionLogged) {
    discoveryLogger().error("Advertised name of {} is held by {}; trying again every {} s",
                            {pub(record.serviceType), pub(where), pub(collisionRetrySeconds_)});
  }
  record.collisionLogged = true;
}

void AvahiPublisher::advertise(const std::shared_ptr<Record>& record) {
  AvahiClient* client = core_.client();
  if (!core_.running() || client == nullptr || record->ended || record->refused || record->retry != nullptr) return;
  if (record->group == nullptr) {
    record->group = avahi_entry_group_new(client, onGroup, record.get());
    if (record->group == nullptr) {
      discoveryLogger().error("Cannot advertise {}: {}", {pub(record->serviceType), pub(core_.lastError())});
      return;
    }
  }
  if (!avahi_entry_group_is_empty(record->group)) return;
  TxtStrings txt = txtStrings(record->txt);
  int result = avahi_entry_group_add_service_strlst(record->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                    static_cast<AvahiPublishFlags>(0), record->instanceName.c_str(),
                                                    record->serviceType.c_str(), nullptr, nullptr, record->port,
                                                    txt.get());
  if (result == AVAHI_ERR_COLLISION) {
    logCollision(*record, "another service of this machine");
    retryLater(*record);
    return;
  }
  if (result < 0) {
    discoveryLogger().error("Cannot advertise {} as {}: {}",
                            {pub(record->serviceType), priv(record->instanceName), pub(avahiError(result))});
    record->refused = true;
    return;
  }
  result = avahi_entry_group_commit(record->group);
  if (result < 0) {
    discoveryLogger().error("Cannot advertise {}: {}", {pub(record->serviceType), pub(avahiError(result))});
  }
}

void AvahiPublisher::replaceTxt(const std::shared_ptr<Record>& record, std::optional<TxtRecord> txt) {
  if (record->ended) return;
  if (txt) {
    if (auto problem = txtRecordProblem(*txt); !problem.empty()) {
      discoveryLogger().error("Cannot advertise {} with the new TXT record, keeping the one before: {}",
                              {pub(record->serviceType), pub(problem)});
      return;
    }
  }
  record->txt = std::move(txt);
  // Not registered now (waiting for the daemon, a collision retry or a
  // refusal): the next registration carries the new record.
  if (!core_.running() || core_.client() == nullptr || record->group == nullptr ||
      avahi_entry_group_is_empty(record->group)) {
    return;
  }
  TxtStrings strings = txtStrings(record->txt);
  const int result = avahi_entry_group_update_service_txt_strlst(
      record->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, static_cast<AvahiPublishFlags>(0),
      record->instanceName.c_str(), record->serviceType.c_str(), nullptr, strings.get());
  if (result < 0) {
    // Registered afresh, with the new record.
    discoveryLogger().error("Cannot update the TXT record of {}: {}; advertising it again",
                            {pub(record->serviceType), pub(avahiError(result))});
    avahi_entry_group_reset(record->group);
    advertise(record);
  }
}

void AvahiPublisher::retryLater(Record& record) {
  if (record.retry != nullptr) return;
  const auto milliseconds = static_cast<unsigned>(std::lround(std::max(0.0, collisionRetrySeconds_) * 1000.0));
  record.retry = core_.addTimeout(milliseconds, onRetry, &record);
}

void AvahiPublisher::end(const std::shared_ptr<Record>& record) {
  if (record->ended) return;
  record->ended = true;
  if (record->group != nullptr) {
    if (core_.onPollThread()) {
      core_.bury(record->group, record);
    } else {
      avahi_entry_group_free(record->group);
    }
    record->group = nullptr;
  }
  if (record->retry != nullptr) core_.api()->timeout_free(record->retry);
  record->retry = nullptr;
  std::erase(records_, record);
}

}  // namespace quandrel::platform

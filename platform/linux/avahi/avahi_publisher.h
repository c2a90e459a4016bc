#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/avahi/avahi_client_core.h"
#include "platform/service_discovery.h"

namespace quandrel::platform {

// The advertisements of one Avahi client core: one entry group each, with the
// instance name, type, port and TXT record, in the default domain on every
// interface. Each TXT entry goes out as one "key=value" string; `updateTxt`
// replaces the record of the running advertisement, and every later
// registration (after a collision or a daemon restart) uses the latest
// record. A TXT record that cannot go on the wire unchanged (see
// `txtRecordProblem`) is refused with a logged error: `publish` then
// advertises nothing, and `updateTxt` keeps the record advertised before.
// A name collision (the instance name is a device UUID, so the other holder
// is another process of ours or a copied identity) is logged and the same
// name is tried again after `collisionRetrySeconds`; it is never renamed,
// because peers only accept a UUID as the instance name.
//
// Threads: `publish` and the publications' calls from any thread (through
// the core's lock); everything else on the poll thread.
class AvahiPublisher final : public AvahiClientCore::Participant {
public:
  AvahiPublisher(AvahiClientCore& core, double collisionRetrySeconds)
      : core_(core), collisionRetrySeconds_(collisionRetrySeconds) {}

  // The publication holds `owner` (what keeps this publisher alive) weakly.
  std::unique_ptr<ServiceDiscovery::Publication> publish(std::weak_ptr<const void> owner, std::string_view serviceType,
                                                         std::string_view instanceName, std::uint16_t port,
                                                         std::optional<TxtRecord> txt);

  void clientRunning() override;
  void clientRegistering() override;
  void clientLost(bool forGood) override;
  void clientShutDown() override;

  struct Record;

private:
  friend class AvahiPublication;
  static void onGroup(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata);
  static void onRetry(AvahiTimeout* timeout, void* userdata);

  void advertise(const std::shared_ptr<Record>& record);
  void replaceTxt(const std::shared_ptr<Record>& record, std::optional<TxtRecord> txt);
  void retryLater(Record& record);
  void logCollision(Record& record, std::string_view where);
  void end(const std::shared_ptr<Record>& record);

  AvahiClientCore& core_;
  const double collisionRetrySeconds_;
  // Every advertisement not yet ended. Poll thread or locked.
  std::vector<std::shared_ptr<Record>> records_;
};

}  // namespace quandrel::platform

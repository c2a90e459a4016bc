#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/service_discovery.h"

namespace quandrel::platform {

// ServiceDiscovery on the Avahi daemon, through its client library over the
// system bus. One Avahi threaded poll is the backend's own thread: every
// result and state callback runs there, with the poll's lock held.
//
// Publishing: one entry group per advertisement, with the instance name,
// type, port and TXT record, in the default domain on every interface.
// Each TXT entry goes out as one "key=value" string; `updateTxt` replaces
// the record of the running advertisement, and every later registration
// (after a collision or a daemon restart) uses the latest record. A TXT
// record that cannot go on the wire unchanged (see `txtRecordProblem`) is
// refused with a logged error: `publish` then advertises nothing and returns
// a handle that does nothing, and `updateTxt` keeps the record advertised
// before.
// A name collision (the instance name is a device UUID, so the other holder
// is another process of ours or a copied identity) is logged and the same
// name is tried again after `Options::collisionRetrySeconds`; it is never
// renamed, because peers only accept a UUID as the instance name.
//
// Browsing: the instances seen on every interface and protocol are merged by
// (name, type, domain); each sighting is resolved once to an IPv4 address
// and its TXT record (see `txtRecordFromStrings`), and the resolver stays
// open for changes of either. The callback receives the full current set,
// sorted by instance name, whenever that set (or a resolved address, port or
// TXT record) changes.
//
// Browse states: `ready` once the daemon answers the browse (again after
// every `waiting`); `waiting` while the daemon is gone or its host name is
// being (re)established; `failed` when the daemon ends the browse with an
// error or the client fails for good. Each is reported once per change;
// this backend never ends a browse by itself, so `cancelled` is not
// reported, and `accessDenied` is never set.
//
// The daemon going away empties every browse (reported once, as an empty
// set); the client then waits for the daemon to return and registers every
// advertisement and browse again.
//
// `stop` of a handle may be called from any thread, also from within a
// callback; once it returns the callbacks never run again. Destroying the
// backend stops its thread and ends every handle; it must not be destroyed
// from within one of its callbacks.
class ServiceDiscoveryAvahi final : public ServiceDiscovery {
public:
  struct Options {
    // Wait before an advertisement whose name collided is tried again.
    double collisionRetrySeconds = 10.0;
  };

  ~ServiceDiscoveryAvahi() override;

  using ServiceDiscovery::publish;
  std::unique_ptr<Handle> publish(std::string_view serviceType, std::string_view instanceName, std::uint16_t port,
                                  std::optional<TxtRecord> txt) override;
  std::unique_ptr<Handle> browse(std::string_view serviceType, BrowseCallback results,
                                 BrowseStateCallback state = nullptr) override;

  // What the backend shares with its thread and its handles.
  struct Core;

private:
  friend std::unique_ptr<ServiceDiscovery> makeServiceDiscoveryAvahi(const ServiceDiscoveryAvahi::Options&);
  explicit ServiceDiscoveryAvahi(std::shared_ptr<Core> core);

  std::shared_ptr<Core> core_;
};

// Why `txt` cannot be advertised as it stands, empty when it can: every
// entry must have a non-empty key without "=" and fit, as "key=value", in
// the 255 bytes a TXT string holds (longer strings would be cut on the wire).
std::string txtRecordProblem(const TxtRecord& txt);

// The record that the strings of a received TXT record, in wire order, make:
// "key=value" splits at the first "=", a string without one is a key with an
// empty value, keys are lower-cased (DNS-SD compares them without case), the
// first of several strings with the same key wins, and empty strings and
// strings without a key are skipped. Absent when no entry remains (the
// single empty string is how DNS-SD writes "no TXT record").
std::optional<TxtRecord> txtRecordFromStrings(const std::vector<std::string>& strings);

// The Linux service discovery backend; nothing (with the reason logged) when
// the Avahi daemon cannot be reached over the system bus.
std::unique_ptr<ServiceDiscovery> makeServiceDiscoveryAvahi(const ServiceDiscoveryAvahi::Options& options = {});

}  // namespace quandrel::platform

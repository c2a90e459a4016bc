#include "platform/linux/dbus/host_info_hostnamed.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/linux/dbus/dbus_loop.h"
#include "runtime/unicode.h"

namespace quandrel::platform {

namespace {

// Once per process: every HostInfo made falls back the same way.
void logFallbackOnce(const DbusError& error) {
  static std::atomic<bool> logged{false};
  if (logged.exchange(true)) return;
  dbusLogger().notice("No pretty host name from hostnamed ({}: {}); using the kernel host name",
                      {pub(error.name), pub(error.message)});
}

}  // namespace

// What the watch's callback (bus thread) hands to the callers of
// computerName (any thread).
struct HostInfoHostnamed::Shared {
  std::mutex mutex;
  std::condition_variable answered;
  bool hasAnswer = false;
  std::optional<std::string> prettyName;

  void update(const std::expected<DbusPropertyWatch::Properties, DbusError>& properties) {
    if (!properties) logFallbackOnce(properties.error());
    std::lock_guard lock(mutex);
    if (properties) prettyName = prettyNameFrom(*properties);
    hasAnswer = true;
    answered.notify_all();
  }
};

std::unique_ptr<HostInfo> HostInfoHostnamed::make(std::shared_ptr<DbusConnection> systemBus,
                                                  std::unique_ptr<HostInfo> fallback, const Options& options) {
  auto shared = std::make_shared<Shared>();
  std::unique_ptr<HostInfoHostnamed> info(new HostInfoHostnamed(std::move(fallback), shared));
  auto watch = DbusPropertyWatch::start(std::move(systemBus), {kService, kPath, kInterface},
                                        [shared](const auto& properties) { shared->update(properties); });
  if (watch) info->watch_ = std::move(*watch);
  std::unique_lock lock(shared->mutex);
  shared->answered.wait_for(lock, options.initialWait, [&] { return shared->hasAnswer; });
  return info;
}

std::unique_ptr<HostInfo> HostInfoHostnamed::make(std::shared_ptr<DbusConnection> systemBus,
                                                  std::unique_ptr<HostInfo> fallback) {
  return make(std::move(systemBus), std::move(fallback), Options{});
}

HostInfoHostnamed::HostInfoHostnamed(std::unique_ptr<HostInfo> fallback, std::shared_ptr<Shared> shared)
    : fallback_(std::move(fallback)), shared_(std::move(shared)) {}

HostInfoHostnamed::~HostInfoHostnamed() = default;

std::string HostInfoHostnamed::computerName() const {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->prettyName) return *shared_->prettyName;
  }
  return fallback_->computerName();
}

std::string HostInfoHostnamed::kernelRelease() const { return fallback_->kernelRelease(); }

std::optional<std::string> HostInfoHostnamed::prettyNameFrom(const DbusPropertyWatch::Properties& properties) {
  const auto found = properties.find(kPrettyHostname);
  if (found == properties.end()) return std::nullopt;
  const std::string* name = found->second.text();
  if (name == nullptr || found->second.unwrapped().type() != DbusValue::Type::string) return std::nullopt;
  if (name->empty() || !isValidUtf8(*name)) return std::nullopt;
  return *name;
}

}  // namespace quandrel::platform

#include "app/local_network_consent.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "app/bluetooth_consent.h"
#include "runtime/uuid.h"

namespace quandrel {

LocalNetworkConsent::LocalNetworkConsent(platform::ServiceDiscovery& discovery,
                                         std::function<void(std::optional<bool>)> done)
    : discovery_(discovery), done_(std::move(done)),
      name_(std::string(kNamePrefix).append(Uuid::random().toString())) {}

LocalNetworkConsent::~LocalNetworkConsent() { cancel(); }

std::optional<std::uint16_t> LocalNetworkConsent::listen() {
  socket_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket_) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  // A backlog of one: nothing is ever accepted, and closing drops whatever waits.
  if (::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(socket_.get(), 1) != 0 ||
      ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::nullopt;
  }
  return ntohs(address.sin_port);
}

void LocalNetworkConsent::start() {
  auto port = listen();
  if (!port) {
    cancel();
    return done_(std::nullopt);
  }
  publication_ = discovery_.publish(kServiceType, name_, *port);
  browse_ = discovery_.browse(
      kServiceType,
      [this](const std::vector<platform::DiscoveredService>& results) {
        const bool seen = std::any_of(results.begin(), results.end(),
                                      [this](const auto& service) { return service.instanceName == name_; });
        if (seen) done_(true);
      },
      [this](platform::BrowseState state, bool accessDenied) {
        if (accessDenied && (state == platform::BrowseState::failed || state == platform::BrowseState::waiting)) {
          done_(false);
        }
      });
}

void LocalNetworkConsent::cancel() {
  browse_.reset();
  publication_.reset();
  socket_.reset();
}

PrivacySettingsRequest::Operations privacyOperations(platform::ServiceDiscovery& discovery,
                                                     platform::NativePermissionCheck& check, MainQueue& main,
                                                     Scheduler& clock, platform::BluetoothRadio* radio) {
  using Kind = PrivacySettingsRequest::Kind;
  return {
      .request = [&discovery, radio](Kind kind,
                                     std::function<void(std::optional<bool>)> answer) -> std::function<void()> {
        if (kind == Kind::bluetooth) {
          auto consent = std::make_shared<BluetoothConsent>(radio, std::move(answer));
          consent->start();
          return [consent] { consent->cancel(); };
        }
        auto consent = std::make_shared<LocalNetworkConsent>(discovery, std::move(answer));
        consent->start();
        return [consent] { consent->cancel(); };
      },
      .deadline = [&main, &clock](std::function<void()> timeout) -> std::function<void()> {
        auto armed = std::make_shared<bool>(true);
        auto timer = clock.after(PrivacySettingsRequest::kDeadline, [&main, armed, timeout] {
          main.async([armed, timeout] {
            if (*armed) timeout();
          });
        });
        return [armed, timer] {
          *armed = false;
          timer->cancel();
        };
      },
      .openSettings = [&check](const std::string& url) { check.openSettings(url); },
  };
}

}  // namespace quandrel

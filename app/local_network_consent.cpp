#include "app/local_network_consent.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>

#include "app/bluetooth_consent.h"
#include "runtime/file_descriptor.h"

namespace quandrel {

bool canListenOnLocalNetwork() {
  FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = 0;
  // A backlog of one: nothing is ever accepted, and closing drops whatever waits.
  return ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
         ::listen(socket.get(), 1) == 0;
}

PrivacySettingsRequest::Operations privacyOperations(platform::NativePermissionCheck& check, MainQueue& main,
                                                     Scheduler& clock, platform::BluetoothRadio* radio,
                                                     std::function<bool()> listens) {
  using Kind = PrivacySettingsRequest::Kind;
  return {
      .request = [radio, listens = std::move(listens)](
                     Kind kind, std::function<void(std::optional<bool>)> answer) -> std::function<void()> {
        if (kind == Kind::bluetooth) {
          auto consent = std::make_shared<BluetoothConsent>(radio, std::move(answer));
          consent->start();
          return [consent] { consent->cancel(); };
        }
        answer(listens() ? std::optional(true) : std::nullopt);
        return [] {};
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

#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/json.h"
#include "runtime/uuid.h"

namespace quandrel {

// Brings up, on demand, the system's decision about one of the two grants
// that have no request of their own (Bluetooth, local network) by using the
// radio or the network once, waits at most kDeadline seconds for an
// outcome, and reports it: true (access works), false (refused) or none (no
// outcome; every Bluetooth outcome). One request at a time.
//
// Every system action goes through `Operations`, so tests drive the logic
// with fakes. Threads: main queue only; `Operations` deliver their answers
// and time-outs there.
class PrivacySettingsRequest : public std::enable_shared_from_this<PrivacySettingsRequest> {
public:
  enum class Kind { bluetooth, localNetwork };
  static constexpr double kDeadline = 30.0;

  struct Operations {
    // Starts the consent request of `kind`; the answer callback may run
    // inside the call or later, possibly more than once. Returns the stop
    // callback that ends the consent request.
    std::function<std::function<void()>(Kind kind, std::function<void(std::optional<bool>)> answer)> request;
    // Arms a deadline that calls the time-out callback once; returns the
    // callback that disarms it.
    std::function<std::function<void()>(std::function<void()> timeout)> deadline;
    // Opens a settings pane.
    std::function<void(const std::string& url)> openSettings;
  };

  static std::shared_ptr<PrivacySettingsRequest> make(Operations operations);

  bool isPending() const { return token_.has_value(); }
  // Starts a request; false, changing nothing, while one is pending. When
  // the answer arrives inside this call the completion has run and the
  // request is idle again when it returns (true). The completion runs at
  // most once, on the main queue; a Bluetooth answer also opens the
  // Bluetooth privacy pane.
  bool begin(Kind kind, std::function<void(std::optional<bool>)> completion);
  // Ends the running request without calling its completion.
  void cancel();

  // The settings pane address of a kind. Always well formed.
  static std::string settingsURL(Kind kind);

private:
  explicit PrivacySettingsRequest(Operations operations) : operations_(std::move(operations)) {}
  void answered(const Uuid& token, Kind kind, const std::function<void(std::optional<bool>)>& completion,
                std::optional<bool> answer);
  void timedOut(const Uuid& token, const std::function<void(std::optional<bool>)>& completion);

  const Operations operations_;
  std::optional<Uuid> token_;
  std::function<void()> cancelRequest_;
  std::function<void()> cancelDeadline_;
};

}  // namespace quandrel

template <>
struct quandrel::json::EnumStrings<quandrel::PrivacySettingsRequest::Kind> {
  static constexpr std::array<std::pair<PrivacySettingsRequest::Kind, std::string_view>, 2> table{{
      {PrivacySettingsRequest::Kind::bluetooth, "bluetooth"},
      {PrivacySettingsRequest::Kind::localNetwork, "localNetwork"},
  }};
};

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/wire/records/bluetooth_readiness.h"
#include "runtime/json.h"
#include "runtime/uuid.h"

namespace quandrel {

// What one machine tells a paired machine about its own Bluetooth
// advertising: whether it advertises, under which token, and how ready its
// Bluetooth is. Records the engine builds have a token exactly when the
// status is ready, and readiness ready whenever the status is; decoding does
// not enforce that.
//
// JSON: "version" (integer) and "status" required; "token" (UUID text) and
// "readiness" written only when present, missing or null reading as absent.
// Decoding accepts any version; receivers act on version 1 only.
struct ProximityAdvertisement {
  enum class Status { starting, ready, unavailable };

  static constexpr std::int64_t kVersion = 1;

  std::int64_t version = kVersion;
  Status status = Status::starting;
  std::optional<Uuid> token;
  std::optional<BluetoothReadiness> readiness;

  ProximityAdvertisement() = default;
  // Version 1 with the given values.
  explicit ProximityAdvertisement(Status status, std::optional<Uuid> token = std::nullopt,
                                  std::optional<BluetoothReadiness> readiness = std::nullopt)
      : status(status), token(token), readiness(readiness) {}

  friend bool operator==(const ProximityAdvertisement&, const ProximityAdvertisement&) = default;

  json::Json toJson() const;
  static ProximityAdvertisement fromJson(const json::Json& j);
};

}  // namespace quandrel

template <>
struct quandrel::json::EnumStrings<quandrel::ProximityAdvertisement::Status> {
  using S = quandrel::ProximityAdvertisement::Status;
  static constexpr std::array<std::pair<S, std::string_view>, 3> table{{
      {S::starting, "starting"},
      {S::ready, "ready"},
      {S::unavailable, "unavailable"},
  }};
};

#include "engine/pairing/pairing_status.h"

#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/frame_decoder.h"
#include "engine/pairing/pairing_error.h"
#include "engine/transport/device_error.h"
#include "runtime/error.h"
#include "runtime/json.h"

namespace quandrel {
namespace {

// The tests tell statuses apart by their names: each has its own.
TEST(PairingStatus, EachStatusHasItsOwnName) {
  std::set<std::string_view> names;
  for (int raw = 0; raw <= static_cast<int>(PairingStatus::protocolMismatch); ++raw) {
    const auto name = pairingStatusName(static_cast<PairingStatus>(raw));
    EXPECT_NE(name, "unknown") << raw;
    EXPECT_TRUE(names.insert(name).second) << name;
  }
  EXPECT_EQ(pairingStatusName(PairingStatus::authenticationFailed), "authenticationFailed");
}

TEST(PairingStatus, ErrorsMapToTheLineThatExplainsThem) {
  const std::pair<std::exception_ptr, PairingStatus> cases[] = {
      {std::make_exception_ptr(Error(DeviceError::cardClockMismatch)), PairingStatus::clockMismatch},
      {std::make_exception_ptr(Error(DeviceError::invalidCard)), PairingStatus::invalidPeerData},
      {std::make_exception_ptr(Error(PairingError::protocolViolation)), PairingStatus::protocolMismatch},
      {std::make_exception_ptr(Error(PairingError::expired)), PairingStatus::authenticationFailed},
      {std::make_exception_ptr(Error(PairingError::authenticationFailed)), PairingStatus::authenticationFailed},
      {std::make_exception_ptr(json::DecodeError("bad")), PairingStatus::protocolMismatch},
      {std::make_exception_ptr(Error(FrameError::oversized)), PairingStatus::protocolMismatch},
      {std::make_exception_ptr(std::runtime_error("other")), PairingStatus::authenticationFailed},
  };
  for (const auto& [error, status] : cases) EXPECT_EQ(receiveFailure(error), status) << pairingStatusName(status);
}

}  // namespace
}  // namespace quandrel

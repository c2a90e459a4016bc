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

TEST(PairingStatus, TextsAreExactAndUnique) {
  std::set<std::string_view> texts;
  for (const auto& [status, text] : kPairingStatusTexts) {
    EXPECT_TRUE(texts.insert(text).second) << text;
    EXPECT_EQ(pairingStatusFromRawValue(text), status);
  }
  EXPECT_EQ(rawValue(PairingStatus::paired), "Mac paired securely");
  EXPECT_EQ(rawValue(PairingStatus::pairing), "Pairing securely\xE2\x80\xA6");
  EXPECT_EQ(pairingStatusFromRawValue("Mac paired securely."), std::nullopt);
  EXPECT_EQ(kPairingStatusTexts.back().first, PairingStatus::protocolMismatch);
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
  for (const auto& [error, status] : cases) EXPECT_EQ(receiveFailure(error), status) << rawValue(status);
}

}  // namespace
}  // namespace quandrel

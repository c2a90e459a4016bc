#include "engine/wire/control_protocol_message.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

Uuid differingInLastByte(const Uuid& id) {
  Uuid::Raw raw = id.bytes();
  raw[15] ^= 0x01;
  return Uuid(raw);
}

TEST(ControlProtocolMessageTest, AdmitsOnlyAKnownKindWhoseEpochEqualsTheExpectedOne) {
  const Uuid expected = Uuid::random();
  struct Case {
    const char* name;
    std::string kind;
    std::optional<Uuid> epoch;
    std::optional<Uuid> expectedEpoch;
    bool admitted;
  };
  const Case cases[] = {
      {"matching epoch", "workspaceAccess", expected, expected, true},
      {"no epoch expected", "workspaceAccess", expected, std::nullopt, false},
      {"message without epoch", "workspaceAccess", std::nullopt, expected, false},
      {"neither has an epoch", "workspaceAccess", std::nullopt, std::nullopt, false},
      {"unknown kind", "workspaceAccesss", expected, expected, false},
      {"epoch differs in one byte", "workspaceAccess", differingInLastByte(expected), expected, false},
  };
  for (const auto& c : cases) {
    WireMessage message(c.kind, c.epoch);
    const auto admitted = ControlProtocolMessage::admit(message, c.expectedEpoch);
    EXPECT_EQ(admitted.has_value(), c.admitted) << c.name;
    if (admitted) {
      EXPECT_EQ(admitted->command, WireCommand::workspaceAccess);
      EXPECT_EQ(admitted->epoch, expected);
    }
  }
}

TEST(ControlProtocolMessageTest, IgnoresTheVersion) {
  const Uuid epoch = Uuid::random();
  WireMessage message(WireCommand::controlRequest, epoch);
  message.version = 7;
  EXPECT_EQ(ControlProtocolMessage::admit(message, epoch), (ControlProtocolMessage{WireCommand::controlRequest, epoch}));
}

}  // namespace
}  // namespace quandrel

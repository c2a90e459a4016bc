#pragma once

// Values and helpers shared by the wire library's tests.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "engine/wire/binary_input_error.h"
#include "engine/wire/wire_message.h"
#include "runtime/error.h"
#include "runtime/uuid.h"

namespace quandrel {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// The connection epoch and control lease of the input packets under test.
inline const Uuid kEpoch = *Uuid::fromString("00112233-4455-6677-8899-AABBCCDDEEFF");
inline const Uuid kLease = *Uuid::fromString("10203040-5060-7080-90A0-B0C0D0E0F000");

// A control message told apart by its sequence.
inline WireMessage heartbeat(std::uint64_t sequence) {
  return WireMessage(WireCommand::controlHeartbeat, kEpoch, sequence, std::nullopt, kLease);
}

// Expects `action` to throw the binary input error `expected`.
template <typename Action>
void expectError(BinaryInputError expected, Action action) {
  try {
    action();
    ADD_FAILURE() << "no error";
  } catch (const Error<BinaryInputError>& e) {
    EXPECT_EQ(e.code(), expected);
  }
}

// `piece` written `times` times over.
inline std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text.append(piece);
  return text;
}

}  // namespace quandrel

#include "engine/wire/binary_input.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/testing/golden_bytes.h"
#include "engine/wire/wire_test_support.h"

namespace quandrel {
namespace {

// Packets in these tests are written out byte by byte from the format's
// layout tables; the encoder is checked against them, never the reverse.
using testing::cat;
using testing::hex;

Bytes ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

const Uuid kEntry = *Uuid::fromString("FEDCBA98-7654-3210-0123-456789ABCDEF");

const std::string_view kMagicHex = "51 44 49 31";
const std::string_view kEpochHex = "00112233 4455 6677 8899 AABBCCDDEEFF";
const std::string_view kLeaseHex = "10203040 5060 7080 90A0 B0C0D0E0F000";
const std::string_view kEntryHex = "FEDCBA98 7654 3210 0123 456789ABCDEF";

// 158 ASCII bytes and one two-byte character: 160 bytes of UTF-8.
const std::string kLongestLayout = std::string(158, 'x') + "\xC3\xA9";

// Header of a form-1 packet: magic, form, epoch, delivery, kind, lease, sequence, flags.
Bytes messageHeader(std::string_view delivery, std::string_view kind, std::string_view sequence,
                    std::string_view flags) {
  return cat({hex(kMagicHex), hex("01"), hex(kEpochHex), hex(delivery), hex(kind), hex(kLeaseHex), hex(sequence),
              hex(flags)});
}

// InputPacket(5) with every other field at its default: 81 bytes.
const std::string_view kPlainMoveHex =
    "00000005"          // type
    "0000"              // key
    "0000000000000000"  // flags
    "00"                // repeatKey
    "0000000000000000"  // x
    "0000000000000000"  // y
    "00"                // button
    "00000000 00000000 00000000 00000000"  // scrollY, scrollX, scrollPointY, scrollPointX
    "0000000000000000 0000000000000000"    // scrollFixedY, scrollFixedX
    "00"                                   // continuous
    "00000000 00000000"                    // scrollPhase, momentumPhase
    "00000001 00000000";                   // clickCount, keyboardType

// Offsets inside a minimal "controlInput" packet.
constexpr std::size_t kInputStart = 55;
constexpr std::size_t kRepeatKeyAt = kInputStart + 14;
constexpr std::size_t kXAt = kInputStart + 15;
constexpr std::size_t kButtonAt = kInputStart + 31;
constexpr std::size_t kScrollFixedYAt = kInputStart + 48;
constexpr std::size_t kContinuousAt = kInputStart + 64;

InputPacket plainMove() { return InputPacket(5); }

// Every field at an extreme the validation still admits, with deltas.
InputPacket extremeDrag() {
  InputPacket p(27);
  p.key = 255;
  p.flags = std::numeric_limits<std::uint64_t>::max();
  p.repeatKey = true;
  p.x = -3.0;
  p.y = 100.5;
  p.button = 4;
  p.scrollY = -1;
  p.scrollX = -1000000;
  p.scrollPointY = 1000000;
  p.scrollPointX = 2;
  p.scrollFixedY = -0.5;
  p.scrollFixedX = 0.25;
  p.continuous = true;
  p.scrollPhase = 143;
  p.momentumPhase = 3;
  p.clickCount = 16;
  p.keyboardType = 255;
  p.pointerDeltaX = 1.5;
  p.pointerDeltaY = -2.0;
  return p;
}

const std::string_view kExtremeDragHex =
    "0000001B"          // type 27
    "00FF"              // key 255
    "FFFFFFFFFFFFFFFF"  // flags
    "01"                // repeatKey
    "C008000000000000"  // x -3.0
    "4059200000000000"  // y 100.5
    "04"                // button
    "FFFFFFFF FFF0BDC0 000F4240 00000002"  // -1, -1000000, 1000000, 2
    "BFE0000000000000 3FD0000000000000"    // -0.5, 0.25
    "01"                                   // continuous
    "0000008F 00000003"                    // 143, 3
    "00000010 000000FF"                    // 16, 255
    "3FF8000000000000 C000000000000000";   // deltas 1.5, -2.0

WireMessage smallest(WireCommand kind) {
  WireMessage m(kind, kEpoch, std::nullopt, std::nullopt, kLease);
  switch (kind) {
    case WireCommand::controlInput:
      m.sequence = 1;
      m.input = plainMove();
      break;
    case WireCommand::controlEntryACK:
      m.entry = kEntry;
      break;
    case WireCommand::controlInputAppliedACK:
      m.inputReceiverQueueMS = 0.0;
      m.inputReceiverApplyMS = 2000.0;
      break;
    default:
      m.sequence = 1;
  }
  return m;
}

WireMessage largest(WireCommand kind) {
  WireMessage m(kind, kEpoch, std::numeric_limits<std::uint64_t>::max(), std::nullopt, kLease);
  m.entry = kEntry;
  m.inputTiming = true;
  m.inputReceiverQueueMS = 2000.0;
  m.inputReceiverApplyMS = -0.0;
  m.keyboardLayoutID = kLongestLayout;
  if (kind == WireCommand::controlInput) m.input = extremeDrag();
  return m;
}

// Sections after the field flags of a "largest" packet, the input excepted.
Bytes largestSections() {
  return cat({hex(kEntryHex), hex("409F400000000000 8000000000000000"), hex("A0"), ascii(kLongestLayout)});
}

struct Golden {
  std::string name;
  BinaryInput::Envelope envelope;
  Bytes packet;
};

// Built by a call: GCC 12 at -O2 and above reports the engaged flag of an
// optional<WireMessage> braced into a temporary as maybe uninitialized (falsely).
BinaryInput::Envelope envelope(std::uint64_t delivery, std::optional<WireMessage> message) {
  return {kEpoch, delivery, std::move(message)};
}

std::vector<Golden> goldens() {
  const std::string_view maxU64 = "FFFFFFFFFFFFFFFF";
  std::vector<Golden> out;
  out.push_back({"acknowledgement",
                 {kEpoch, 7, std::nullopt},
                 cat({hex(kMagicHex), hex("00"), hex(kEpochHex), hex("0000000000000007")})});
  out.push_back({"smallest controlInput",
                 envelope(1, smallest(WireCommand::controlInput)),
                 cat({messageHeader("0000000000000001", "00", "0000000000000001", "00"), hex(kPlainMoveHex)})});
  out.push_back({"largest controlInput",
                 envelope(std::numeric_limits<std::uint64_t>::max(), largest(WireCommand::controlInput)),
                 cat({messageHeader(maxU64, "00", maxU64, "1F"), largestSections(), hex(kExtremeDragHex)})});
  const std::vector<std::pair<WireCommand, std::string_view>> others{
      {WireCommand::controlHeartbeat, "01"},       {WireCommand::controlHeartbeatACK, "02"},
      {WireCommand::controlEntryACK, "03"},        {WireCommand::controlInputAppliedACK, "04"},
      {WireCommand::controlDeactivate, "05"}};
  for (const auto& [kind, byte] : others) {
    Bytes small;
    if (kind == WireCommand::controlEntryACK) {
      small = cat({messageHeader("0000000000000002", byte, "0000000000000000", "01"), hex(kEntryHex)});
    } else if (kind == WireCommand::controlInputAppliedACK) {
      small = cat({messageHeader("0000000000000002", byte, "0000000000000000", "04"),
                   hex("0000000000000000 409F400000000000")});
    } else {
      small = messageHeader("0000000000000002", byte, "0000000000000001", "00");
    }
    out.push_back({"smallest " + std::string(rawValue(kind)), envelope(2, smallest(kind)), small});
    out.push_back({"largest " + std::string(rawValue(kind)),
                   envelope(std::numeric_limits<std::uint64_t>::max(), largest(kind)),
                   cat({messageHeader(maxU64, byte, maxU64, "0F"), largestSections()})});
  }
  return out;
}

void expectMalformed(const std::function<void()>& action, const std::string& label) {
  try {
    action();
    ADD_FAILURE() << label << ": no error";
  } catch (const Error<BinaryInputError>& e) {
    EXPECT_EQ(e.code(), BinaryInputError::malformed) << label;
  }
}

void expectDecodeMalformed(const Bytes& packet, const std::string& label) {
  expectMalformed([&] { BinaryInput::decode(packet); }, label);
}

void expectEncodeMalformed(const BinaryInput::Envelope& envelope, const std::string& label) {
  expectMalformed([&] { BinaryInput::encode(envelope); }, label);
}

Bytes patched(Bytes packet, std::size_t offset, std::string_view bytes) {
  const Bytes replacement = hex(bytes);
  std::copy(replacement.begin(), replacement.end(), packet.begin() + static_cast<std::ptrdiff_t>(offset));
  return packet;
}

Bytes minimalInputPacket() {
  return cat({messageHeader("0000000000000001", "00", "0000000000000001", "00"), hex(kPlainMoveHex)});
}

TEST(BinaryInput, GoldenPacketsEncodeAndDecodeByteExactly) {
  for (const Golden& golden : goldens()) {
    SCOPED_TRACE(golden.name);
    EXPECT_EQ(BinaryInput::encode(golden.envelope), golden.packet);
    EXPECT_EQ(BinaryInput::decode(golden.packet), golden.envelope);
  }
}

// The route encodes a message once, numbered 1, and numbers it as it
// leaves: that must give the golden bytes of the final number.
TEST(BinaryInput, AMessageEncodedOnceAndRenumberedIsItsGoldenPacket) {
  for (const Golden& golden : goldens()) {
    SCOPED_TRACE(golden.name);
    Bytes packet = golden.envelope.message
                       ? BinaryInput::encodeMessage(golden.envelope.epoch, 1, *golden.envelope.message)
                       : BinaryInput::encode({golden.envelope.epoch, 1, std::nullopt});
    BinaryInput::renumber(packet, golden.envelope.delivery);
    EXPECT_EQ(packet, golden.packet);
  }
  Bytes packet = minimalInputPacket();
  expectMalformed([&] { BinaryInput::renumber(packet, 0); }, "delivery 0");
  Bytes shortened(packet.begin(), packet.begin() + 28);
  expectMalformed([&] { BinaryInput::renumber(shortened, 2); }, "28 bytes");
  EXPECT_EQ(packet, minimalInputPacket()) << "a refused number changes nothing";
}

TEST(BinaryInput, GoldenSizesSpanTheFormat) {
  const auto all = goldens();
  const auto sizeOf = [&](std::string_view name) {
    for (const Golden& g : all) {
      if (g.name == name) return g.packet.size();
    }
    return std::size_t{0};
  };
  EXPECT_EQ(sizeOf("acknowledgement"), 29u);
  EXPECT_EQ(sizeOf("smallest controlHeartbeat"), 55u);
  EXPECT_EQ(sizeOf("smallest controlInput"), 136u);
  EXPECT_EQ(sizeOf("largest controlInput"), 345u);
  EXPECT_EQ(sizeOf("largest controlDeactivate"), 248u);
}

TEST(BinaryInput, DecodedLargestKeepsTheExactValues) {
  const BinaryInput::Envelope back = BinaryInput::decode(goldens()[2].packet);
  ASSERT_TRUE(back.message);
  EXPECT_EQ(back.message->keyboardLayoutID, kLongestLayout);
  EXPECT_TRUE(std::signbit(*back.message->inputReceiverApplyMS));
  EXPECT_EQ(back.message->input->scrollX, -1000000);
  EXPECT_EQ(back.message->input->pointerDeltaY, -2.0);
}

TEST(BinaryInput, CarriesOnlyItsFieldsAndNormalisesAbsentValues) {
  WireMessage m(WireCommand::controlEntryACK, kEpoch, 0, std::nullopt, kLease);
  m.entry = kEntry;
  m.version = 7;
  m.inputTiming = false;
  m.transfer = kEntry;
  m.workspaceName = "not carried";
  const Bytes packet = BinaryInput::encode({kEpoch, 3, m});
  // Sequence 0 is written as 0; inputTiming false leaves flag bit 1 clear.
  EXPECT_EQ(Bytes(packet.begin() + 46, packet.begin() + 55), hex("0000000000000000 01"));

  const WireMessage back = *BinaryInput::decode(packet).message;
  WireMessage expected(WireCommand::controlEntryACK, kEpoch, std::nullopt, std::nullopt, kLease);
  expected.entry = kEntry;
  EXPECT_EQ(back, expected);
  EXPECT_EQ(back.version, 1);
}

TEST(BinaryInput, EncoderWritesButDoesNotEnforceTheKindRules) {
  const std::vector<WireMessage> breaking{
      WireMessage(WireCommand::controlInputAppliedACK, kEpoch, 5, std::nullopt, kLease),  // no timings
      WireMessage(WireCommand::controlEntryACK, kEpoch, 5, std::nullopt, kLease),         // no entry
      WireMessage(WireCommand::controlHeartbeat, kEpoch, std::nullopt, std::nullopt, kLease),
      WireMessage(WireCommand::controlDeactivate, kEpoch, 0, std::nullopt, kLease),
  };
  for (const WireMessage& m : breaking) {
    const Bytes packet = BinaryInput::encode({kEpoch, 1, m});
    expectDecodeMalformed(packet, m.kind);
  }
}

TEST(BinaryInput, EncodeRefusesEnvelopesTheFormatCannotCarry) {
  const auto input = [] { return smallest(WireCommand::controlInput); };
  const auto heartbeat = [] { return smallest(WireCommand::controlHeartbeat); };
  struct Case {
    std::string label;
    std::function<void(BinaryInput::Envelope&)> change;
  };
  const std::vector<Case> cases{
      {"delivery 0, message", [](auto& e) { e.delivery = 0; }},
      {"delivery 0, acknowledgement",
       [](auto& e) {
         e.delivery = 0;
         e.message.reset();
       }},
      {"kind case differs", [](auto& e) { e.message->kind = "controlinput"; }},
      {"kind outside the six",
       [&](auto& e) {
         e.message = heartbeat();
         e.message->kind = "ping";
       }},
      {"no lease", [](auto& e) { e.message->lease.reset(); }},
      {"no epoch", [](auto& e) { e.message->epoch.reset(); }},
      {"other epoch", [](auto& e) { e.message->epoch = kLease; }},
      {"queue time alone", [](auto& e) { e.message->inputReceiverQueueMS = 1.0; }},
      {"apply time alone", [](auto& e) { e.message->inputReceiverApplyMS = 1.0; }},
      {"timing above 2000",
       [](auto& e) {
         e.message->inputReceiverQueueMS = 2000.0001;
         e.message->inputReceiverApplyMS = 1.0;
       }},
      {"negative timing",
       [](auto& e) {
         e.message->inputReceiverQueueMS = 1.0;
         e.message->inputReceiverApplyMS = -0.5;
       }},
      {"infinite timing",
       [](auto& e) {
         e.message->inputReceiverQueueMS = std::numeric_limits<double>::infinity();
         e.message->inputReceiverApplyMS = 1.0;
       }},
      {"NaN timing",
       [](auto& e) {
         e.message->inputReceiverQueueMS = 1.0;
         e.message->inputReceiverApplyMS = std::numeric_limits<double>::quiet_NaN();
       }},
      {"empty layout", [](auto& e) { e.message->keyboardLayoutID = ""; }},
      {"161-byte layout", [](auto& e) { e.message->keyboardLayoutID = std::string(161, 'a'); }},
      {"layout with control character", [](auto& e) { e.message->keyboardLayoutID = "com.x\t"; }},
      {"layout not UTF-8", [](auto& e) { e.message->keyboardLayoutID = "com.\xC3\x28"; }},
      {"controlInput without input", [](auto& e) { e.message->input.reset(); }},
      {"input failing validation", [](auto& e) { e.message->input->type = 8; }},
      {"one pointer delta", [](auto& e) { e.message->input->pointerDeltaX = 1.0; }},
      {"non-finite coordinate", [](auto& e) { e.message->input->x = std::numeric_limits<double>::infinity(); }},
      {"heartbeat with input",
       [&](auto& e) {
         e.message = heartbeat();
         e.message->input = InputPacket(5);
       }},
  };
  for (const Case& c : cases) {
    BinaryInput::Envelope envelope{kEpoch, 4, input()};
    c.change(envelope);
    expectEncodeMalformed(envelope, c.label);
  }
}

TEST(BinaryInput, EveryProperPrefixAndEveryExtraByteIsMalformed) {
  for (const Golden& golden : goldens()) {
    for (std::size_t size = 0; size < golden.packet.size(); ++size) {
      expectDecodeMalformed(Bytes(golden.packet.begin(), golden.packet.begin() + static_cast<std::ptrdiff_t>(size)),
                            golden.name + " cut to " + std::to_string(size));
    }
    Bytes longer = golden.packet;
    longer.push_back(0);
    expectDecodeMalformed(longer, golden.name + " with a trailing byte");
  }
}

TEST(BinaryInput, DecodeRefusesHeadersAndSizesOutsideTheFormat) {
  const Bytes ack = goldens()[0].packet;
  Bytes oversize = goldens()[2].packet;  // 345 bytes, valid up to its end
  oversize.resize(385, 0);
  struct Case {
    std::string label;
    Bytes packet;
  };
  const std::vector<Case> cases{
      {"28 bytes", Bytes(ack.begin(), ack.begin() + 28)},
      {"385 bytes", oversize},
      {"magic QDI2", patched(ack, 0, "51444932")},
      {"lower-case magic", patched(ack, 0, "71646931")},
      {"form 2", patched(ack, 4, "02")},
      {"form 1 in 29 bytes", patched(ack, 4, "01")},
      {"form 0 in 30 bytes", cat({ack, hex("00")})},
      {"form 0 of a message packet", patched(minimalInputPacket(), 4, "00")},
      {"acknowledgement of 0", patched(ack, 21, "0000000000000000")},
      {"message delivery 0", patched(minimalInputPacket(), 21, "0000000000000000")},
      {"kind 6", messageHeader("0000000000000001", "06", "0000000000000001", "00")},
      {"kind 255", messageHeader("0000000000000001", "FF", "0000000000000001", "00")},
      {"flags 16 on a heartbeat", messageHeader("0000000000000001", "01", "0000000000000001", "10")},
      {"flags 32", patched(minimalInputPacket(), 54, "20")},
      {"flags 128", messageHeader("0000000000000001", "05", "0000000000000001", "80")},
  };
  for (const Case& c : cases) expectDecodeMalformed(c.packet, c.label);
}

TEST(BinaryInput, DecodeAppliesEachKindsOwnRule) {
  const std::string_view zero = "0000000000000000";
  const std::vector<std::pair<std::string, Bytes>> cases{
      {"controlInput with sequence 0", cat({messageHeader("0000000000000001", "00", zero, "00"), hex(kPlainMoveHex)})},
      {"controlHeartbeat with sequence 0", messageHeader("0000000000000001", "01", zero, "00")},
      {"controlHeartbeatACK with sequence 0", messageHeader("0000000000000001", "02", zero, "00")},
      {"controlDeactivate with sequence 0", messageHeader("0000000000000001", "05", zero, "00")},
      {"controlEntryACK without entry", messageHeader("0000000000000001", "03", "0000000000000009", "00")},
      {"controlInputAppliedACK without timings", messageHeader("0000000000000001", "04", "0000000000000009", "00")},
      {"controlInput without its input packet", messageHeader("0000000000000001", "00", "0000000000000001", "00")},
  };
  for (const auto& [label, packet] : cases) expectDecodeMalformed(packet, label);
}

TEST(BinaryInput, ReceiverTimingBounds) {
  const auto appliedAck = [](std::string_view queue, std::string_view apply) {
    return cat({messageHeader("0000000000000001", "04", "0000000000000000", "04"), hex(queue), hex(apply)});
  };
  const std::string_view one = "3FF0000000000000";
  const std::vector<std::pair<std::string_view, bool>> cases{
      {"8000000000000000", true},   // -0.0
      {"409F400000000000", true},   // 2000
      {"409F40001A36E2EB", false},  // 2000.0001
      {"BFF0000000000000", false},  // -1
      {"7FF0000000000000", false},  // infinity
      {"FFF0000000000000", false},  // -infinity
      {"7FF8000000000000", false},  // NaN
  };
  for (const auto& [bits, accepted] : cases) {
    for (const Bytes& packet : {appliedAck(bits, one), appliedAck(one, bits)}) {
      if (accepted) {
        EXPECT_NO_THROW(BinaryInput::decode(packet)) << bits;
      } else {
        expectDecodeMalformed(packet, std::string(bits));
      }
    }
  }
}

TEST(BinaryInput, KeyboardLayoutIdentifierBytes) {
  const auto withLayout = [](const Bytes& section) {
    return cat({messageHeader("0000000000000001", "01", "0000000000000001", "08"), section});
  };
  const BinaryInput::Envelope good = BinaryInput::decode(withLayout(cat({hex("03"), ascii("abc")})));
  EXPECT_EQ(good.message->keyboardLayoutID, "abc");

  const std::vector<std::pair<std::string, Bytes>> bad{
      {"length 0", hex("00")},
      {"length beyond the end", cat({hex("04"), ascii("abc")})},
      {"length byte missing", Bytes{}},
      {"ill-formed UTF-8", hex("02 C3 28")},
      {"lone continuation byte", hex("01 80")},
      {"encoded surrogate", hex("03 ED A0 80")},
      {"control character", cat({hex("02"), ascii("a\n")})},
      {"format character", hex("04 61 E2 80 8B")},  // U+200B zero-width space
      {"161 bytes", cat({hex("A1"), ascii(std::string(161, 'a'))})},
  };
  for (const auto& [label, section] : bad) expectDecodeMalformed(withLayout(section), label);
}

TEST(BinaryInput, DecodeRefusesInputPacketsOutsideTheRules) {
  const Bytes base = minimalInputPacket();
  ASSERT_NO_THROW(BinaryInput::decode(base));
  const std::vector<std::pair<std::string, Bytes>> cases{
      {"repeatKey 2", patched(base, kRepeatKeyAt, "02")},
      {"continuous 2", patched(base, kContinuousAt, "02")},
      {"event type 8", patched(base, kInputStart, "00000008")},
      {"x NaN", patched(base, kXAt, "7FF8000000000000")},
      {"x infinite", patched(base, kXAt, "FFF0000000000000")},
      {"x beyond 131072", patched(base, kXAt, "4100000100000000")},
      {"scrollFixedY infinite", patched(base, kScrollFixedYAt, "7FF0000000000000")},
      {"right button on left mouse down", patched(patched(base, kInputStart, "00000001"), kButtonAt, "01")},
      {"deltas on a key event",
       cat({messageHeader("0000000000000001", "00", "0000000000000001", "10"), patched(hex(kPlainMoveHex), 0, "0000000A"),
            hex("3FF0000000000000 3FF0000000000000")})},
      {"infinite delta",
       cat({messageHeader("0000000000000001", "00", "0000000000000001", "10"), hex(kPlainMoveHex),
            hex("7FF0000000000000 3FF0000000000000")})},
  };
  for (const auto& [label, packet] : cases) expectDecodeMalformed(packet, label);

  // The button byte itself takes any value the validation allows.
  EXPECT_EQ(BinaryInput::decode(patched(patched(base, kInputStart, "0000001B"), kButtonAt, "1F")).message->input->button,
            31);
}

TEST(BinaryInput, RoundTripKeepsFlagsAndOptionalSectionsIndependent) {
  // Each optional section alone, so an offset mistake between sections shows.
  WireMessage withTiming = smallest(WireCommand::controlInput);
  withTiming.inputTiming = true;
  WireMessage withLayout = smallest(WireCommand::controlHeartbeat);
  withLayout.keyboardLayoutID = "com.apple.keylayout.US";
  WireMessage withDeltas = smallest(WireCommand::controlInput);
  withDeltas.input->pointerDeltaX = -0.25;
  withDeltas.input->pointerDeltaY = 8.0;
  WireMessage withEntryAndInput = smallest(WireCommand::controlInput);
  withEntryAndInput.entry = kEntry;
  for (const WireMessage& m : {withTiming, withLayout, withDeltas, withEntryAndInput}) {
    const BinaryInput::Envelope envelope{kEpoch, 42, m};
    EXPECT_EQ(BinaryInput::decode(BinaryInput::encode(envelope)), envelope) << m.kind;
  }
}

TEST(BinaryInput, AcknowledgementCarriesOnlyEpochAndNumber) {
  const Bytes packet = BinaryInput::encode({kEpoch, std::numeric_limits<std::uint64_t>::max(), std::nullopt});
  EXPECT_EQ(packet, cat({hex(kMagicHex), hex("00"), hex(kEpochHex), hex("FFFFFFFFFFFFFFFF")}));
  const BinaryInput::Envelope back = BinaryInput::decode(packet);
  EXPECT_EQ(back.epoch, kEpoch);
  EXPECT_EQ(back.delivery, std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(back.message);
}

}  // namespace
}  // namespace quandrel

#include "engine/diagnostics/diagnostic_packet.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace quandrel {
namespace {

const Uuid kSource = *Uuid::fromString("11111111-2222-3333-4444-555555555555");
const Uuid kTarget = *Uuid::fromString("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");

DiagnosticEvent event(double time = 1.7e9, std::int64_t value = 0) {
  return DiagnosticEvent{time, DiagnosticCode::clipboardOffered, 0, value, std::nullopt};
}

DiagnosticPacket packet(std::vector<DiagnosticEvent> events = {}, std::int64_t build = 120) {
  DiagnosticSnapshot snapshot;
  snapshot.build = build;
  snapshot.mode = ScreenHandoffMode::whenAway;
  snapshot.flags = {DiagnosticFlag::inputChannel, DiagnosticFlag::sendFiles};
  return DiagnosticPacket{kSource, kTarget, snapshot, std::move(events)};
}

std::string text(const DiagnosticPacket& p) { return json::serialize(p.toJson()); }

std::optional<DiagnosticPacket> decodeText(std::string_view text) { return DiagnosticPacket::decode(bytesOf(text)); }

const std::string kMinimal =
    R"({"source":"11111111-2222-3333-4444-555555555555","target":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee",)"
    R"("snapshot":{"build":7,"mode":"off","flags":[]},"events":[)";

TEST(DiagnosticPacketTest, ValidityBoundaries) {
  struct Case {
    const char* name;
    DiagnosticPacket packet;
    bool valid;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"no events", packet(), true},
      {"32 events", packet(std::vector<DiagnosticEvent>(32, event())), true},
      {"33 events", packet(std::vector<DiagnosticEvent>(33, event())), false},
      {"time 1e11", packet({event(1e11)}), true},
      {"time just above 1e11", packet({event(std::nextafter(1e11, 2e11))}), false},
      {"time 0", packet({event(0)}), true},
      {"time -0", packet({event(-0.0)}), true},
      {"negative time", packet({event(-1)}), false},
      {"NaN time", packet({event(nan)}), false},
      {"infinite time", packet({event(inf)}), false},
      {"value -1000000", packet({event(1, -1'000'000)}), true},
      {"value 134217728", packet({event(1, 134'217'728)}), true},
      {"value -1000001", packet({event(1, -1'000'001)}), false},
      {"value 134217729", packet({event(1, 134'217'729)}), false},
      {"build 0", packet({}, 0), true},
      {"build 1000000", packet({}, 1'000'000), true},
      {"build -1", packet({}, -1), false},
      {"build 1000001", packet({}, 1'000'001), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.packet.valid(), c.valid) << c.name;
}

TEST(DiagnosticPacketTest, NestedSnapshotsMustBePlausible) {
  auto p = packet();
  p.snapshot.input = InputDiagnosticSnapshot{};
  p.snapshot.environment = ScreenEnvironment(ScreenEnvironment::Lid::open, true, 1, true);
  EXPECT_TRUE(p.valid());
  p.snapshot.input->sampleCount = -1;
  EXPECT_FALSE(p.valid());
  p.snapshot.input->sampleCount = 0;
  p.snapshot.environment->version = 2;
  EXPECT_FALSE(p.valid());
  p.snapshot.environment->version = 1;
  p.snapshot.proximity = ProximityDiagnosticSnapshot{};
  EXPECT_TRUE(p.valid());
  p.snapshot.proximity->rssi = 0;  // stronger than any radio reports
  EXPECT_FALSE(p.valid());
}

TEST(DiagnosticPacketTest, EncodesAndDecodesEqualValues) {
  auto p = packet({event(1.7e9 + 0.5, -3), DiagnosticEvent{2, DiagnosticCode::filePasteFailed, 101, 13, kTarget}});
  p.snapshot.input = InputDiagnosticSnapshot{};
  p.snapshot.environment = ScreenEnvironment(ScreenEnvironment::Lid::closed, false, 0, false);
  p.snapshot.proximity = ProximityDiagnosticSnapshot{};
  p.snapshot.proximity->state = ProximityState::away;
  p.snapshot.proximity->rssi = -80;
  auto bytes = p.encode();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(DiagnosticPacket::decode(*bytes), p);
  // UUIDs travel upper-case; absent nested snapshots are left out, not null.
  const auto plain = text(packet());
  EXPECT_NE(plain.find("AAAAAAAA-BBBB"), std::string::npos);
  EXPECT_EQ(plain.find("null"), std::string::npos);
  EXPECT_EQ(plain.find("\"input\""), std::string::npos);
}

TEST(DiagnosticPacketTest, DecodingRules) {
  struct Case {
    const char* name;
    std::string text;
    bool decodes;
  };
  const Case cases[] = {
      {"minimal, lower-case UUID", kMinimal + "]}", true},
      {"transfer null", kMinimal + R"({"time":1,"code":"viewEnded","lane":3,"value":0,"transfer":null}]})", true},
      {"unknown keys ignored", kMinimal + R"({"time":1,"code":"viewEnded","lane":3,"value":0,"extra":[1]}]})", true},
      {"missing lane", kMinimal + R"({"time":1,"code":"viewEnded","value":0}]})", false},
      {"lane above 65535", kMinimal + R"({"time":1,"code":"viewEnded","lane":65536,"value":0}]})", false},
      {"fractional value", kMinimal + R"({"time":1,"code":"viewEnded","lane":0,"value":0.5}]})", false},
      {"unknown code", kMinimal + R"({"time":1,"code":"newCode","lane":0,"value":0}]})", false},
      {"events missing", kMinimal.substr(0, kMinimal.size() - 11) + "}", false},
      {"source not a UUID", R"({"source":"x","target":"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",)"
                            R"("snapshot":{"build":7,"mode":"off","flags":[]},"events":[]})", false},
      {"not JSON", "{", false},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeText(c.text).has_value(), c.decodes) << c.name;

  auto withNull = decodeText(kMinimal + R"({"time":1,"code":"viewEnded","lane":3,"value":0,"transfer":null}]})");
  ASSERT_TRUE(withNull);
  EXPECT_FALSE(withNull->events.at(0).transfer);
}

TEST(DiagnosticPacketTest, SnapshotFlagsAndModes) {
  auto snapshotOf = [](std::string_view body) -> std::optional<DiagnosticSnapshot> {
    try {
      return DiagnosticSnapshot::fromJson(json::parse(body));
    } catch (const json::DecodeError&) {
      return std::nullopt;
    }
  };
  auto repeated = snapshotOf(R"({"build":1,"mode":"on","flags":["inputChannel","inputChannel"]})");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->flags, std::set<DiagnosticFlag>{DiagnosticFlag::inputChannel});
  EXPECT_FALSE(snapshotOf(R"({"build":1,"mode":"on","flags":["lidOpen"]})"));
  EXPECT_FALSE(snapshotOf(R"({"build":1,"mode":"sometimes","flags":[]})"));
  EXPECT_FALSE(snapshotOf(R"({"build":1,"mode":"on"})"));
  auto optionalsNull = snapshotOf(R"({"build":1,"mode":"whenLidClosed","flags":[],"input":null,"environment":null,)"
                                  R"("sharedWindows":null,"proximity":null,"later":{"frames":[]}})");
  ASSERT_TRUE(optionalsNull);
  EXPECT_FALSE(optionalsNull->input);
  EXPECT_FALSE(optionalsNull->sharedWindows);
  EXPECT_FALSE(optionalsNull->environment);
  EXPECT_FALSE(optionalsNull->proximity);
  // Shared-window samples decode with their own rules and count for the
  // snapshot's validity.
  auto shared = snapshotOf(R"({"build":1,"mode":"on","flags":[],)"
                           R"("sharedWindows":{"samples":[],"discardedTransitions":3}})");
  ASSERT_TRUE(shared);
  ASSERT_TRUE(shared->sharedWindows);
  EXPECT_EQ(shared->sharedWindows->discardedTransitions, 3);
  EXPECT_TRUE(shared->valid());
  shared->sharedWindows->discardedTransitions = -1;
  EXPECT_FALSE(shared->valid());
  EXPECT_FALSE(snapshotOf(R"({"build":1,"mode":"on","flags":[],"sharedWindows":{"frames":[]}})"));
  // A proximity sample missing its required keys fails the whole snapshot.
  EXPECT_FALSE(snapshotOf(R"({"build":1,"mode":"on","flags":[],"proximity":{}})"));
}

TEST(DiagnosticPacketTest, SizeLimitOnBothSides) {
  // Padding the target UUID's text with spaces is still valid JSON.
  auto padded = [&](std::size_t size) {
    std::string body = kMinimal + "]}";
    body.insert(body.size() - 1, size - body.size(), ' ');
    return body;
  };
  EXPECT_TRUE(decodeText(padded(DiagnosticPacket::kMaximumEncodedBytes)));
  EXPECT_FALSE(decodeText(padded(DiagnosticPacket::kMaximumEncodedBytes + 1)));

  // 32 events with long transfers still fit; an encoding past the limit is not produced.
  auto p = packet(std::vector<DiagnosticEvent>(32, DiagnosticEvent{1.7e9, DiagnosticCode::fileDecisionSent, 1, 1, kTarget}));
  EXPECT_TRUE(p.encode());
  p.snapshot.environment = ScreenEnvironment(ScreenEnvironment::Lid::open, true, 32, true,
                                             std::vector<ScreenEnvironment::Display>(32, {true, true, false, 65536, 65536}));
  p.snapshot.input = InputDiagnosticSnapshot{};
  for (int i = 0; i < 4; ++i) p.events.insert(p.events.end(), p.events.begin(), p.events.end());
  EXPECT_FALSE(p.encode());

  auto broken = packet({event(std::numeric_limits<double>::infinity())});
  EXPECT_FALSE(broken.encode());
}

TEST(DiagnosticSnapshotTest, ReportedBuild) {
  const std::pair<std::optional<std::string_view>, std::int64_t> cases[] = {
      {std::nullopt, 0}, {"", 0},         {"42", 42},       {"1000000", 1'000'000}, {"1000001", 0},
      {"-1", 0},         {"12a", 0},      {" 12", 0},       {"1.5", 0},             {"99999999999999999999", 0},
  };
  for (const auto& [text, build] : cases) EXPECT_EQ(DiagnosticSnapshot::reportedBuild(text), build) << text.value_or("(absent)");
}

}  // namespace
}  // namespace quandrel

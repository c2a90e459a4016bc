#include "engine/diagnostics/input_diagnostic_snapshot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quandrel {
namespace {

using json::Json;

TEST(InputDiagnosticDistribution, Validity) {
  const std::pair<InputDiagnosticDistribution, bool> cases[] = {
      {{0, 0, 0}, true},
      {{1, 2, 86'400'000}, true},
      {{-0.0, 0, 0}, true},
      {{5, 4, 9}, false},
      {{1, 2, 86'400'000.5}, false},
      {{-0.001, 0, 0}, false},
      {{0, 0, std::nan("")}, false},
  };
  for (const auto& [d, valid] : cases) EXPECT_EQ(d.valid(), valid) << d.p50MS << " " << d.p95MS << " " << d.maxMS;
}

TEST(InputDiagnosticSnapshot, Validity) {
  struct Case {
    const char* name;
    std::function<void(InputDiagnosticSnapshot&)> change;
    bool valid;
  };
  const Case cases[] = {
      {"fresh", [](auto&) {}, true},
      {"512 samples", [](auto& s) { s.sampleCount = 512; }, true},
      {"513 samples", [](auto& s) { s.sampleCount = 513; }, false},
      {"129 pending", [](auto& s) { s.pendingACKs = 129; }, false},
      {"negative pending", [](auto& s) { s.pendingACKs = -1; }, false},
      {"negative reset count", [](auto& s) { s.resets[InputDiagnosticReset::stopped] = -1; }, false},
      {"bad distribution", [](auto& s) { s.receiverApply = {5, 4, 9}; }, false},
      {"age -0", [](auto& s) { s.snapshotAgeMS = -0.0; }, true},
      {"age negative", [](auto& s) { s.snapshotAgeMS = -0.001; }, false},
      {"control queue not a number", [](auto& s) { s.controlQueueMS = std::nan(""); }, false},
      {"time-out age over a day", [](auto& s) { s.heartbeatTimeoutAgeMS = 90'000'000; }, false},
  };
  for (const auto& c : cases) {
    InputDiagnosticSnapshot s;
    c.change(s);
    EXPECT_EQ(s.valid(), c.valid) << c.name;
  }
}

TEST(InputDiagnosticSnapshot, JsonRoundTripAndForm) {
  InputDiagnosticSnapshot s;
  s.sampleCount = 3;
  s.captureToACK = {1, 2, 3};
  s.resets = {{InputDiagnosticReset::routeChanged, 2}, {InputDiagnosticReset::heartbeatTimeout, 1}};
  s.snapshotAgeMS = 4.5;
  s.heartbeatAgeMS = 7;
  const Json j = s.toJson();
  EXPECT_FALSE(j.contains("sampleAgeMS"));
  EXPECT_FALSE(j.contains("heartbeatMaxGapMS"));
  EXPECT_EQ(j.at("senderQueue"), (Json{{"p50MS", 0.0}, {"p95MS", 0.0}, {"maxMS", 0.0}}));
  EXPECT_EQ(j.at("resets").size(), 4u);
  EXPECT_EQ(InputDiagnosticSnapshot::fromJson(j), s);
  EXPECT_EQ(InputDiagnosticSnapshot::fromJson(InputDiagnosticSnapshot().toJson()).resets.size(), 0u);
}

TEST(InputDiagnosticSnapshot, ReadingRefusesMalformedMembers) {
  const Json good = InputDiagnosticSnapshot().toJson();
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
  };
  const Case cases[] = {
      {"missing controlQueueMS", [](Json& j) { j.erase("controlQueueMS"); }},
      {"missing resets", [](Json& j) { j.erase("resets"); }},
      {"odd resets", [](Json& j) { j["resets"] = Json::array({"stopped"}); }},
      {"unknown reset word", [](Json& j) { j["resets"] = Json::array({"rebooted", 1}); }},
      {"fractional count", [](Json& j) { j["resets"] = Json::array({"stopped", 1.5}); }},
      {"distribution member missing", [](Json& j) { j["captureToACK"].erase("maxMS"); }},
      {"count is text", [](Json& j) { j["sampleCount"] = "1"; }},
  };
  for (const auto& c : cases) {
    Json j = good;
    c.change(j);
    EXPECT_THROW(InputDiagnosticSnapshot::fromJson(j), json::DecodeError) << c.name;
  }
}

TEST(InputDiagnosticSnapshot, ReadingTakesTheLaterOfARepeatedResetAndNullAsAbsent) {
  Json j = InputDiagnosticSnapshot().toJson();
  j["resets"] = Json::array({"stopped", 1, "stopped", 3});
  j["heartbeatAgeMS"] = nullptr;
  const auto s = InputDiagnosticSnapshot::fromJson(j);
  EXPECT_EQ(s.resets.at(InputDiagnosticReset::stopped), 3);
  EXPECT_FALSE(s.heartbeatAgeMS);
}

}  // namespace
}  // namespace quandrel

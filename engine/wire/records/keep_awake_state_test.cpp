#include "engine/wire/records/keep_awake_state.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

const Uuid kRevision = *Uuid::fromString("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");

TEST(KeepAwakeState, ConstructionAndValidity) {
  KeepAwakeState s(true, kRevision, true);
  EXPECT_EQ(s.version, 1);
  EXPECT_TRUE(s.isValid());
  EXPECT_FALSE(s.automaticLid);
  EXPECT_FALSE(s.manualEnabled);
  EXPECT_TRUE(s.effectiveManualEnabled());
  s.version = 2;
  EXPECT_FALSE(s.isValid());
  s.version = 0;
  EXPECT_FALSE(s.isValid());

  KeepAwakeState claimed(true, kRevision, true, true, false);
  EXPECT_FALSE(claimed.effectiveManualEnabled());
}

TEST(KeepAwakeState, EqualityTellsAbsentFromFalse) {
  KeepAwakeState a(true, kRevision, true, true, std::nullopt);
  KeepAwakeState b(true, kRevision, true, true, false);
  EXPECT_NE(a, b);
  b.manualEnabled.reset();
  EXPECT_EQ(a, b);
  EXPECT_NE(a, KeepAwakeState(true, Uuid::random(), true, true));
  EXPECT_NE(a, KeepAwakeState(false, kRevision, true, true));
  EXPECT_NE(a, KeepAwakeState(true, kRevision, false, true));
}

TEST(KeepAwakeState, JsonForms) {
  KeepAwakeState plain(false, kRevision, true);
  json::Json j = plain.toJson();
  EXPECT_EQ(j, json::parse(R"({"version":1,"enabled":false,"revision":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",
                               "configured":true})"));
  EXPECT_EQ(json::decodeText<KeepAwakeState>(json::serialize(j)), plain);

  KeepAwakeState claimed(true, kRevision, true, true, false);
  EXPECT_EQ(claimed.toJson().size(), 6u);
  EXPECT_EQ(KeepAwakeState::fromJson(claimed.toJson()), claimed);

  // Lower-case UUID text, null optionals and unknown keys are read; version 2 decodes but is not valid.
  auto other = json::decodeText<KeepAwakeState>(
      R"({"version":2,"enabled":true,"revision":"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0","configured":false,
          "automaticLid":null,"manualEnabled":null,"future":{}})");
  EXPECT_EQ(other.version, 2);
  EXPECT_FALSE(other.isValid());
  EXPECT_EQ(other.revision(), kRevision);
  EXPECT_FALSE(other.configured());
  EXPECT_FALSE(other.automaticLid);
}

TEST(KeepAwakeState, MalformedJsonFailsToDecode) {
  const json::Json base = KeepAwakeState(true, kRevision, true, true, true).toJson();
  for (const char* key : {"version", "enabled", "revision", "configured"}) {
    json::Json j = base;
    j.erase(key);
    EXPECT_THROW(KeepAwakeState::fromJson(j), json::DecodeError) << "without " << key;
  }
  struct Bad {
    const char* key;
    json::Json value;
  };
  const Bad bads[] = {
      {"version", 1.5},        {"version", "1"},  {"version", 9223372036854775808ULL},
      {"enabled", 1},          {"revision", "not-a-uuid"},  {"revision", "0F1E2D3C4B5A69788796A5B4C3D2E1F0"},
      {"configured", "true"},  {"automaticLid", 0},         {"manualEnabled", "false"},
  };
  for (const auto& b : bads) {
    json::Json j = base;
    j[b.key] = b.value;
    EXPECT_THROW(KeepAwakeState::fromJson(j), json::DecodeError) << b.key << " " << b.value.dump();
  }
}

}  // namespace
}  // namespace quandrel

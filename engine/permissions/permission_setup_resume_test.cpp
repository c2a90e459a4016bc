#include <gtest/gtest.h>

#include <limits>

#include "engine/permissions/permission_setup_resume.h"
#include "runtime/base64.h"

namespace quandrel {
namespace {

using Reason = PermissionRestartPolicy::Reason;

PermissionSetupResume validRecord() {
  PermissionSetupResume record;
  record.windowFrame = {100, 80, 1080, 760};
  record.scrollOffset = 42.5;
  record.workspaceSection = "Settings";
  record.setupWindowFrame = ResumeRect{200, 100, 640, 700};
  record.restartReasons = std::set<Reason>{Reason::accessibility};
  return record;
}

std::vector<std::string> commandLine(const std::string& value) {
  return {"/usr/bin/quandrel", "--permission-resume", value};
}

std::string encoded(std::string_view json) {
  return base64Encode(ByteSpan(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
}

TEST(PermissionSetupResumeTest, TheArgumentCarriesTheRecordAcross) {
  const auto record = validRecord();
  ASSERT_TRUE(record.isValid());
  auto argument = record.argument();
  ASSERT_TRUE(argument);
  EXPECT_EQ(PermissionSetupResume::decode(commandLine(*argument)), record);

  PermissionSetupResume bare = record;
  bare.setupWindowFrame.reset();
  bare.restartReasons.reset();
  EXPECT_EQ(PermissionSetupResume::decode(commandLine(*bare.argument())), bare) << "optional fields left out";
}

TEST(PermissionSetupResumeTest, InvalidRecordsHaveNoArgument) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<void(PermissionSetupResume&)> edit;
  };
  const Case cases[] = {
      {"319 points wide", [](auto& r) { r.windowFrame.width = 319; }},
      {"239 points high", [](auto& r) { r.windowFrame.height = 239; }},
      {"negative scroll offset", [](auto& r) { r.scrollOffset = -1; }},
      {"scroll offset too large", [](auto& r) { r.scrollOffset = 100001; }},
      {"coordinate too large", [](auto& r) { r.windowFrame.x = 100001; }},
      {"not finite", [nan](auto& r) { r.windowFrame.y = nan; }},
      {"unknown section", [](auto& r) { r.workspaceSection = "workspace"; }},
      {"setup frame too low", [](auto& r) { r.setupWindowFrame = ResumeRect{0, 0, 640, 200}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = validRecord();
    c.edit(record);
    EXPECT_FALSE(record.isValid());
    EXPECT_EQ(record.argument(), std::nullopt);
    if (std::isfinite(record.windowFrame.y)) {
      EXPECT_EQ(PermissionSetupResume::decode(commandLine(encoded(json::serialize(record.toJson())))), std::nullopt)
          << "decoding refuses it too";
    }
  }
  auto flipped = validRecord();
  flipped.windowFrame = {1180, 840, -1080, -760};
  EXPECT_TRUE(flipped.isValid()) << "a negative size counts by its magnitude";
}

TEST(PermissionSetupResumeTest, DecodeRefusesEveryMalformedCommandLine) {
  const std::string good = *validRecord().argument();
  const std::string wide = R"({"windowFrame":[[0,0],[1000,800]],"scrollOffset":0,"workspaceSection":"Workspace",)";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"no flag", {"/usr/bin/quandrel"}},
      {"flag last", {"/usr/bin/quandrel", "--permission-resume"}},
      {"flag in other case", {"/usr/bin/quandrel", "--Permission-Resume", good}},
      {"over 4096 bytes", commandLine(good + std::string(4097 - good.size(), 'A'))},
      {"not base64", commandLine("not base64!")},
      {"not json", commandLine(encoded("{"))},
      {"missing key", commandLine(encoded(R"({"windowFrame":[[0,0],[1000,800]],"scrollOffset":0})"))},
      {"wrong type", commandLine(encoded(R"({"windowFrame":[0,0,1000,800],"scrollOffset":0,"workspaceSection":"Workspace"})"))},
      {"unknown reason", commandLine(encoded(wide + R"("restartReasons":["bluetooth"]})"))},
      {"first flag bad, second good", {"q", "--permission-resume", "bad", "--permission-resume", good}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PermissionSetupResume::decode(c.arguments), std::nullopt);
  }
  auto accepted =
      PermissionSetupResume::decode(commandLine(encoded(wide + R"("setupWindowFrame":null,"extra":1})")));
  ASSERT_TRUE(accepted) << "null reads as absent, unknown keys are ignored";
  EXPECT_EQ(accepted->setupWindowFrame, std::nullopt);
}

TEST(PermissionSetupResumeTest, FramesLandOnTheScreenHoldingMostOfThem) {
  const std::vector<ResumeRect> screens{{0, 0, 1440, 900}, {1440, 0, 1920, 1080}};
  struct Case {
    const char* name;
    ResumeRect frame;
    ResumeRect expected;
  };
  const Case cases[] = {
      {"straddling, mostly on the second", {1000, 100, 1080, 760}, {1440, 100, 1080, 760}},
      {"straddling, mostly on the first", {300, 100, 1080, 760}, {300, 100, 1080, 760}},
      {"larger than its screen", {1500, -50, 2500, 1500}, {1440, 0, 1920, 1080}},
      {"on no screen", {5000, 5000, 800, 600}, {640, 300, 800, 600}},
      {"fits: unchanged", {1600, 200, 800, 600}, {1600, 200, 800, 600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = validRecord();
    record.windowFrame = c.frame;
    EXPECT_EQ(record.visibleFrame(screens), c.expected);
  }
  EXPECT_EQ(validRecord().visibleFrame({}), std::nullopt);
  EXPECT_EQ(validRecord().visibleSetupFrame(screens), (ResumeRect{200, 100, 640, 700}));
  auto noSetup = validRecord();
  noSetup.setupWindowFrame.reset();
  EXPECT_EQ(noSetup.visibleSetupFrame(screens), std::nullopt);
}

}  // namespace
}  // namespace quandrel

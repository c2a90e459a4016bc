#include "engine/wire/workspace_access.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(WorkspaceAccessTest, DecodesRequiredKeysAndAbsentDirections) {
  const auto both = WorkspaceAccess::fromJson(json::parse(R"({"control":true,"screen":true})"));
  EXPECT_EQ(both, WorkspaceAccess(true, true));
  EXPECT_FALSE(both.receivesClipboard || both.sendsClipboard || both.receivesFiles || both.sendsFiles);
  EXPECT_TRUE(both.sharedApps());

  EXPECT_FALSE(WorkspaceAccess::fromJson(json::parse(R"({"control":true,"screen":false})")).sharedApps());
  EXPECT_FALSE(WorkspaceAccess(false, true).sharedApps());

  const auto nulls = WorkspaceAccess::fromJson(
      json::parse(R"({"control":false,"screen":true,"receivesFiles":null,"sendsFiles":false,"other":1})"));
  EXPECT_FALSE(nulls.receivesFiles);
  EXPECT_EQ(nulls.sendsFiles, false);

  for (const char* text : {R"({"control":true})", R"({"screen":true})", R"({"control":1,"screen":true})",
                           R"({"control":true,"screen":true,"receivesClipboard":"yes"})"}) {
    EXPECT_THROW(WorkspaceAccess::fromJson(json::parse(text)), json::DecodeError) << text;
  }
}

TEST(WorkspaceAccessTest, EncodesOnlyPresentDirections) {
  EXPECT_EQ(json::serialize(WorkspaceAccess(true, false).toJson()), R"({"control":true,"screen":false})");
  WorkspaceAccess all(false, true);
  all.receivesClipboard = true;
  all.sendsClipboard = false;
  all.receivesFiles = true;
  all.sendsFiles = false;
  EXPECT_EQ(WorkspaceAccess::fromJson(all.toJson()), all);
  EXPECT_EQ(all.toJson().size(), 6u);
}

}  // namespace
}  // namespace quandrel

#include "engine/wire/workspace_update_state.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(WorkspaceUpdateStateTest, RawValuesAndFinishedStates) {
  struct Case {
    WorkspaceUpdateState state;
    std::string_view raw;
    bool finished;
  };
  const Case cases[] = {
      {WorkspaceUpdateState::checking, "checking", false},
      {WorkspaceUpdateState::downloading, "downloading", false},
      {WorkspaceUpdateState::installing, "installing", false},
      {WorkspaceUpdateState::current, "current", true},
      {WorkspaceUpdateState::failed, "failed", true},
      {WorkspaceUpdateState::busy, "busy", true},
      {WorkspaceUpdateState::denied, "denied", true},
      {WorkspaceUpdateState::approvalRequired, "approvalRequired", true},
  };
  const auto all = json::allCases<WorkspaceUpdateState>();
  ASSERT_EQ(all.size(), std::size(cases));
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i], cases[i].state);
    EXPECT_EQ(rawValue(cases[i].state), cases[i].raw);
    EXPECT_EQ(workspaceUpdateStateFromRawValue(cases[i].raw), cases[i].state);
    EXPECT_EQ(isFinished(cases[i].state), cases[i].finished) << cases[i].raw;
  }
  for (std::string_view text : {"Installing", "approvalrequired", "", "current "})
    EXPECT_FALSE(workspaceUpdateStateFromRawValue(text)) << text;
}

}  // namespace
}  // namespace quandrel

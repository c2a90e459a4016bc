#include "app/features/shared_applications_step.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(SharedApplicationsStep, FollowsTheSharingGrant) {
  using Step = SharedApplicationsStep;
  const WorkspaceAccess both(true, true);
  const WorkspaceAccess controlOnly(true, false);
  const WorkspaceAccess screenOnly(false, true);
  struct Case {
    const char* name;
    std::optional<WorkspaceAccess> previous;
    WorkspaceAccess current;
    bool viewConnected;
    Step step;
  };
  const Case cases[] = {
      {"first record granting sharing", std::nullopt, both, true, Step::none},
      {"first record withholding it", std::nullopt, controlOnly, true, Step::closeAll},
      {"screen withdrawn", both, controlOnly, true, Step::closeAll},
      {"control withdrawn", both, screenOnly, true, Step::closeAll},
      {"screen granted again, view lane up", controlOnly, both, true, Step::browse},
      {"granted again, view lane down", controlOnly, both, false, Step::none},
      {"still granted", both, both, true, Step::none},
      {"still withheld", screenOnly, controlOnly, true, Step::closeAll},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sharedApplicationsStep(c.previous, c.current, c.viewConnected), c.step) << c.name;
}

}  // namespace
}  // namespace quandrel

// Two installed programs on two computers of a private link, paired: each
// learns the other's installed version over the control lane, and neither
// can be made to install anything by the other. This platform is updated
// through its package manager, so neither program has an updater: each
// says so when it starts, announces no remote-update capability, and the
// other therefore never sends it an update request (its update operations
// refuse a peer that did not announce the capability; the refusal and the
// "failed" answer of such a program are covered by the workspace model's
// own tests).

#include <gtest/gtest.h>

#include "tests/e2e/paired_programs.h"

namespace quandrel {
namespace {

using testing::Identity;
using testing::kProgramPatience;
using testing::waitUntil;

constexpr std::string_view kNoUpdater = "No software updater";
constexpr std::string_view kVersionReceived = "Installed peer version received build=";

class UpdateProgramIntegrationTest : public testing::PairedProgramsTest {};

TEST_F(UpdateProgramIntegrationTest, PairedProgramsLearnEachOthersVersionAndOfferNoRemoteInstall) {
  testing::ProgramSide& a = *a_;
  testing::ProgramSide& b = *b_;
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startPaired(ida, idb));

  EXPECT_TRUE(waitUntil([&] { return a.count(kVersionReceived) > 0 && b.count(kVersionReceived) > 0; },
                        kProgramPatience))
      << "each learns the other's build\n"
      << logs();
  EXPECT_GT(a.count(kNoUpdater), 0) << a.logTail();
  EXPECT_GT(b.count(kNoUpdater), 0) << b.logTail();
}

}  // namespace
}  // namespace quandrel

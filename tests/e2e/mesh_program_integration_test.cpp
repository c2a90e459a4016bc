// Three installed programs, each on a machine of its own on one bridged
// link, all paired with each other and with nothing placed, started
// together and left alone: every pair connects once, with no channel lost
// on the way, and both ends of every pair keep cells that mirror each other.
// (bench/mesh_programs_bench.cpp measures the same with eight.)

#include <gtest/gtest.h>

#include "tests/e2e/many_programs.h"

namespace quandrel {
namespace {

using testing::kProgramPatience;
using testing::waitUntil;

class MeshProgramIntegrationTest : public testing::ManyProgramsTest {
protected:
  MeshProgramIntegrationTest() : ManyProgramsTest(3) {}
};

TEST_F(MeshProgramIntegrationTest, ComputersStartedTogetherConnectOnceAndAgreeWhereTheySit) {
  startAll();
  ASSERT_TRUE(waitUntil([&] { return allConnected(); }, kProgramPatience)) << "not every pair connected\n" << logs();
  // The cells settle with the first exchanges after the connections.
  EXPECT_TRUE(waitUntil([&] { return cellsAgree(); }, kProgramPatience)) << cellsAgree().message() << "\n" << logs();
  for (int i = 0; i < count_; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(closes(i).afterReady, 0) << "a connected channel was closed again\n" << logs();
  }
}

}  // namespace
}  // namespace quandrel

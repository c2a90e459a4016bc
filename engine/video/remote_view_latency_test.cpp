#include "engine/video/remote_view_latency.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace quandrel {
namespace {

class LatencyTest : public ::testing::Test {
protected:
  double now = 50;
  std::vector<std::string> lines;
  RemoteViewLatency latency{[this] { return now; }, [this](const std::string& line) { lines.push_back(line); }};
  Uuid session = *Uuid::fromString("0A1B2C3D-0000-4000-8000-00000000000F");

  void mark(const std::optional<Uuid>& id, const std::string& stage, std::int64_t value = 0) {
    latency.mark([stage] { return stage; }, id, [value] { return value; });
  }
};

TEST_F(LatencyTest, OffEvaluatesNothing) {
  bool evaluated = false;
  latency.mark(
      [&] {
        evaluated = true;
        return std::string("view_request");
      },
      session);
  EXPECT_FALSE(evaluated);
  EXPECT_FALSE(latency.isEnabled());
  EXPECT_TRUE(lines.empty());
}

TEST_F(LatencyTest, FirstMarkFixesTheStartAndRepeatsAreNotLogged) {
  latency.enable(60);
  mark(session, "view_request");
  now += 0.25;
  mark(session, "frame_assembled", 2);
  now += 1;
  bool valueEvaluated = false;
  latency.mark([] { return std::string("frame_assembled"); }, session, [&] {
    valueEvaluated = true;
    return std::int64_t{1};
  });
  EXPECT_FALSE(valueEvaluated);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "session=0A1B2C3D-0000-4000-8000-00000000000F stage=view_request elapsedMs=0.000000 value=0");
  EXPECT_EQ(lines[1], "session=0A1B2C3D-0000-4000-8000-00000000000F stage=frame_assembled elapsedMs=250.000000 value=2");
}

TEST_F(LatencyTest, AbsentSessionRecordsNothing) {
  latency.enable(60);
  bool evaluated = false;
  latency.mark(
      [&] {
        evaluated = true;
        return std::string("pixel_decoded");
      },
      std::nullopt);
  EXPECT_FALSE(evaluated);
  EXPECT_TRUE(lines.empty());
}

TEST_F(LatencyTest, SixtyFifthSessionIsIgnoredWhileKnownOnesStillLog) {
  latency.enable(60);
  std::vector<Uuid> known;
  for (std::size_t i = 0; i < RemoteViewLatency::maximumSessions; ++i) {
    known.push_back(Uuid::random());
    mark(known.back(), "view_request");
  }
  lines.clear();
  mark(Uuid::random(), "view_request");
  EXPECT_TRUE(lines.empty());
  mark(known.front(), "display_ready");
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(LatencyTest, EnableClampsAndForgetsSessions) {
  for (double off : {0.0, -3.0, std::numeric_limits<double>::quiet_NaN()}) {
    latency.enable(60);
    latency.enable(off);
    EXPECT_FALSE(latency.isEnabled()) << off;
  }
  latency.enable(1000);
  mark(session, "view_request");
  latency.enable(1000);  // forgets the session: the same stage logs again at 0
  now += 599;
  mark(session, "view_request");
  EXPECT_EQ(lines.size(), 2u);
  EXPECT_TRUE(latency.isEnabled());
  now += 1;  // 600 seconds after the last enable
  EXPECT_FALSE(latency.isEnabled());
}

TEST_F(LatencyTest, ExpiryClearsTheFlagWithoutAMark) {
  latency.enable(2);
  mark(session, "view_request");
  now += 2;
  EXPECT_FALSE(latency.isEnabled());
  // Switched on again: the old session starts afresh.
  latency.enable(2);
  now += 1;
  mark(session, "display_ready");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("stage=display_ready elapsedMs=0.000000"), std::string::npos);
}

}  // namespace
}  // namespace quandrel

#include "core/remote_capture_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quandrel {
namespace {

TEST(RemoteViewQuality, RawValuesAndUserTextsInDeclaredOrder) {
  struct Row {
    RemoteViewQuality quality;
    std::string_view raw, label, detail;
  };
  const Row rows[] = {
      {RemoteViewQuality::dataSaver, "dataSaver", "Data Saver", "For slower Wi-Fi"},
      {RemoteViewQuality::balanced, "balanced", "Balanced", "Sharp and responsive"},
      {RemoteViewQuality::best, "best", "Best Quality", "Maximum detail on fast networks"},
  };
  const auto cases = json::allCases<RemoteViewQuality>();
  ASSERT_EQ(cases.size(), std::size(rows));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Row& row = rows[i];
    EXPECT_EQ(cases[i], row.quality);
    EXPECT_EQ(json::enumToString(row.quality), row.raw);
    EXPECT_EQ(json::enumFromString<RemoteViewQuality>(row.raw), row.quality);
    EXPECT_EQ(label(row.quality), row.label);
    EXPECT_EQ(detail(row.quality), row.detail);
  }
  EXPECT_EQ(json::enumFromString<RemoteViewQuality>("Balanced"), std::nullopt);
  EXPECT_THROW(json::decodeText<RemoteViewQuality>("\"high\""), json::DecodeError);
}

TEST(RemoteCaptureProfile, EachQualityHasItsRowAndHonoursOnlyFrameRatesFrom1To120) {
  const RemoteCaptureProfile dataSaver(RemoteViewQuality::dataSaver);
  EXPECT_EQ(dataSaver.maximumWidth, 1280);
  EXPECT_EQ(dataSaver.framesPerSecond, 30);
  EXPECT_EQ(dataSaver.bitrate, 4000000);
  EXPECT_EQ(dataSaver.jpegQuality, 0.72);
  const RemoteCaptureProfile best(RemoteViewQuality::best);
  EXPECT_EQ(best.maximumWidth, 4096);
  EXPECT_EQ(best.framesPerSecond, 120);
  EXPECT_EQ(best.bitrate, 60000000);
  EXPECT_EQ(best.jpegQuality, 0.95);

  struct Case {
    std::optional<std::int64_t> requested;
    std::int64_t expected;
  };
  const Case cases[] = {{std::nullopt, 120}, {0, 120}, {121, 120}, {-5, 120}, {1, 1}, {120, 120}, {45, 45}};
  for (const auto& c : cases) {
    const RemoteCaptureProfile balanced(RemoteViewQuality::balanced, c.requested);
    EXPECT_EQ(balanced.framesPerSecond, c.expected) << c.requested.value_or(-1);
    EXPECT_EQ(balanced.maximumWidth, 1920);
    EXPECT_EQ(balanced.bitrate, 20000000);
    EXPECT_EQ(balanced.jpegQuality, 0.88);
  }
}

TEST(RemoteCaptureProfile, ViewerFrameRate) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    bool lowLatency;
    double refresh;
    std::int64_t expected;
  };
  const Case cases[] = {
      {true, 30, 120},   {true, std::nan(""), 120}, {false, 59.94, 60}, {false, 0.4, 1},  {false, 240, 120},
      {false, 0, 60},    {false, -60, 60},          {false, std::nan(""), 60},           {false, inf, 60},
      {false, 1e300, 120}, {false, 89.5, 90},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RemoteCaptureProfile::viewerFrameRate(c.lowLatency, c.refresh), c.expected)
        << c.lowLatency << " " << c.refresh;
}

TEST(RemoteCaptureProfile, DimensionsFitTheProfileWithoutEnlargingAndStayEven) {
  struct Case {
    RemoteViewQuality quality;
    std::int64_t width, height;
    RemoteCaptureProfile::Dimensions expected;
  };
  const Case cases[] = {
      {RemoteViewQuality::balanced, 0, 100, {2, 2}},
      {RemoteViewQuality::balanced, 100, -1, {2, 2}},
      {RemoteViewQuality::dataSaver, 2560, 1600, {1280, 800}},
      {RemoteViewQuality::best, 5120, 2880, {4096, 2304}},
      {RemoteViewQuality::balanced, 1000, 8192, {500, 4096}},
      {RemoteViewQuality::balanced, 1001, 777, {1000, 776}},  // never enlarged, odd sides rounded down
      {RemoteViewQuality::dataSaver, 3, 3, {2, 2}},
      {RemoteViewQuality::best, 5, 5, {4, 4}},
      {RemoteViewQuality::best, 100000, 1, {4096, 2}},
      {RemoteViewQuality::best, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(),
       {4096, 4096}},
  };
  for (const auto& c : cases) {
    const auto d = RemoteCaptureProfile(c.quality).dimensions(c.width, c.height);
    EXPECT_EQ(d, c.expected) << c.width << "x" << c.height << " gave " << d.width << "x" << d.height;
  }
}

}  // namespace
}  // namespace quandrel

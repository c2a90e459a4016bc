#include "core/viewport_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/core_test_support.h"

namespace quandrel {
namespace {

TEST(ViewportTransform, LetterboxesAndMapsBothWays) {
  const auto t = ViewportTransform::make({1920, 1080}, {960, 960});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->scale(), 0.5);
  EXPECT_EQ(t->offset(), (Point{0, 210}));
  EXPECT_EQ(t->remote(), (Size{1920, 1080}));
  EXPECT_EQ(t->viewport(), (Size{960, 960}));

  EXPECT_EQ(t->viewportPoint({0, 0}), (Point{0, 210}));
  EXPECT_EQ(t->viewportPoint({1920, 1080}), (Point{960, 750}));
  EXPECT_EQ(t->remotePoint({480, 480}), (Point{960, 540}));
  EXPECT_EQ(t->remotePoint({0, 210}), (Point{0, 0}));
  EXPECT_EQ(t->remotePoint({960, 750}), (Point{1920, 1080}));
  EXPECT_EQ(t->remotePoint({480, 100}), std::nullopt);  // top margin
  EXPECT_EQ(t->remotePoint({480, 751}), std::nullopt);  // bottom margin

  // A tall remote screen gets side margins instead.
  const auto tall = ViewportTransform::make({100, 200}, {400, 200});
  ASSERT_TRUE(tall);
  EXPECT_EQ(tall->scale(), 1);
  EXPECT_EQ(tall->offset(), (Point{150, 0}));
  EXPECT_EQ(tall->remotePoint({100, 50}), std::nullopt);
  EXPECT_EQ(tall->remotePoint({200, 50}), (Point{50, 50}));

  const auto same = ViewportTransform::make({1600, 900}, {800, 450});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->offset(), (Point{0, 0}));
  EXPECT_EQ(same->scale(), 0.5);
}

TEST(ViewportTransform, NoTransformFromUnusableSizes) {
  const double bad[] = {0, -1, kInf, kNaN};
  for (double v : bad) {
    EXPECT_EQ(ViewportTransform::make({v, 100}, {100, 100}), std::nullopt) << v;
    EXPECT_EQ(ViewportTransform::make({100, v}, {100, 100}), std::nullopt) << v;
    EXPECT_EQ(ViewportTransform::make({100, 100}, {v, 100}), std::nullopt) << v;
    EXPECT_EQ(ViewportTransform::make({100, 100}, {100, v}), std::nullopt) << v;
  }
  // Valid sizes whose scale overflows or underflows.
  EXPECT_EQ(ViewportTransform::make({1e-300, 1e-300}, {1e300, 1e300}), std::nullopt);
  EXPECT_EQ(ViewportTransform::make({1e300, 1e300}, {1e-300, 1e-300}), std::nullopt);
  // A finite scale whose picture width rounds past the largest double, so the margin is not finite.
  const double largest = std::numeric_limits<double>::max();
  EXPECT_EQ(ViewportTransform::make({3, 1e-300}, {largest, largest}), std::nullopt);
}

TEST(ViewportTransform, RemotePointsOnTheEdgesMapAndOthersOutsideDoNot) {
  const auto t = ViewportTransform::make({1920, 1080}, {960, 960});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->viewportPoint({1920, 0}), (Point{960, 210}));
  EXPECT_EQ(t->viewportPoint({0, 1080}), (Point{0, 750}));
  const Point outside[] = {{std::nextafter(1920.0, kInf), 0}, {0, std::nextafter(1080.0, kInf)}, {-0.001, 5},
                           {5, -1},  {kNaN, 5}, {5, kInf}};
  for (const Point& p : outside) EXPECT_EQ(t->viewportPoint(p), std::nullopt) << p.x << "," << p.y;
  const Point unusable[] = {{kNaN, 480}, {480, kNaN}, {kInf, 480}, {480, -kInf}, {-1, 480}};
  for (const Point& p : unusable) EXPECT_EQ(t->remotePoint(p), std::nullopt) << p.x << "," << p.y;
}

TEST(ViewportTransform, EqualityComparesEveryValue) {
  EXPECT_EQ(ViewportTransform::make({100, 50}, {200, 200}), ViewportTransform::make({100, 50}, {200, 200}));
  EXPECT_NE(ViewportTransform::make({100, 50}, {200, 200}), ViewportTransform::make({100, 50}, {200, 201}));
}

}  // namespace
}  // namespace quandrel

#include "engine/video/remote_video_presentation.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {
namespace {

class PresentationTest : public ::testing::Test {
protected:
  struct Report {
    std::uint64_t sequence;
    bool drawn;
    bool geometry;
    friend bool operator==(const Report&, const Report&) = default;
  };

  RemoteVideoSurface::Draw draw(std::uint64_t sequence, bool current = true, bool wantsGeometry = false) {
    RemoteViewFrame frame;
    frame.sequence = sequence;
    frame.width = 200;
    frame.height = 100;
    frame.byteCount = 1;
    auto picture = std::make_shared<platform::VideoPicture>(platform::VideoPicture::bgra(200, 100));
    return RemoteVideoSurface::Draw{picture, frame, false, wantsGeometry, [current] { return current; }};
  }
  RemoteVideoSurface::Completion completion(std::uint64_t sequence) {
    return [this, sequence](bool drawn, std::optional<SharedWindowGeometry> geometry) {
      reports.push_back({sequence, drawn, geometry.has_value()});
    };
  }
  void accept(std::uint64_t sequence, bool current = true, bool wantsGeometry = false) {
    presentation->accept(draw(sequence, current, wantsGeometry), completion(sequence));
  }

  std::unique_ptr<RemoteVideoPresentation> presentation = std::make_unique<RemoteVideoPresentation>();
  std::vector<Report> reports;
};

TEST_F(PresentationTest, PaintDrawsTheNewestPictureAndReportsAfterTheScreenUpdate) {
  EXPECT_FALSE(presentation->beginPaint(400, 400).has_value());  // nothing yet: black
  accept(1, true, true);
  auto paint = presentation->beginPaint(400, 400);
  ASSERT_TRUE(paint.has_value());
  EXPECT_EQ(paint->frame.sequence, 1u);
  EXPECT_EQ(paint->plan.viewport, (GeometryRect{0, 100, 400, 200}));
  EXPECT_TRUE(reports.empty());  // not on screen before the paint finished
  presentation->paintFinished();
  EXPECT_EQ(reports, (std::vector<Report>{{1, true, true}}));
  // A later expose repaints the same picture without reporting it again.
  paint = presentation->beginPaint(200, 100);
  ASSERT_TRUE(paint.has_value());
  EXPECT_EQ(paint->frame.sequence, 1u);
  presentation->paintFinished();
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(PresentationTest, EveryFrameCompletesExactlyOnce) {
  accept(1);
  accept(2);                             // 1 is coalesced into 2's update
  accept(3, /*current=*/false);          // superseded session: 2 coalesced, 3 dropped at paint
  EXPECT_FALSE(presentation->beginPaint(200, 100).has_value());  // nothing current to show
  presentation->paintFinished();
  accept(4);
  presentation->beginPaint(200, 100);
  presentation->paintFailed();
  EXPECT_FALSE(presentation->beginPaint(200, 100).has_value());  // a failed picture is not repainted
  accept(5);
  presentation->beginPaint(200, 100);
  accept(6);
  presentation.reset();  // the view goes away with 5 being drawn and 6 waiting
  EXPECT_EQ(reports, (std::vector<Report>{{1, true, false},
                                          {2, true, false},
                                          {3, false, false},
                                          {4, false, false},
                                          {6, false, false},
                                          {5, false, false}}));
}

}  // namespace
}  // namespace quandrel

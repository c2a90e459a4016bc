#include "engine/remoteview/remote_cursor_capture.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake/fake_cursor_shape_source.h"

namespace quandrel {
namespace {

using platform::FakeCursorShapeSource;
using Picture = FakeCursorShapeSource::Picture;
using Style = RemoteSystemCursorStyle;

const Bytes kPng = {0x89, 'P', 'N', 'G', 1, 2, 3};

struct Fixture {
  FakeCursorShapeSource* desktop;
  RemoteCursorCapture capture;
};

Fixture make() {
  auto source = std::make_unique<FakeCursorShapeSource>();
  FakeCursorShapeSource* desktop = source.get();
  return Fixture{desktop, RemoteCursorCapture(std::move(source))};
}

TEST(RemoteCursorCaptureTest, StandardNamesMapToTheirStyles) {
  const std::pair<const char*, std::optional<Style>> cases[] = {
      {"left_ptr", Style::arrow},
      {"default", Style::arrow},
      {"hand2", Style::pointingHand},
      {"pointer", Style::pointingHand},
      {"xterm", Style::iBeam},
      {"text", Style::iBeam},
      {"crosshair", Style::crosshair},
      {"grab", Style::openHand},
      {"grabbing", Style::closedHand},
      {"sb_h_double_arrow", Style::resizeLeftRight},
      {"ns-resize", Style::resizeUpDown},
      {"not-allowed", Style::operationNotAllowed},
      {"context-menu", Style::contextualMenu},
      {"copy", Style::dragCopy},
      {"alias", Style::dragLink},
      {"fleur", std::nullopt},
      {"watch", std::nullopt},
      {"", std::nullopt},
      {"Left_Ptr", std::nullopt},
  };
  for (const auto& [name, style] : cases) EXPECT_EQ(RemoteCursorCapture::systemStyle(name), style) << name;
}

TEST(RemoteCursorCaptureTest, AStandardPictureCarriesItsStyleBesideThePng) {
  auto [desktop, capture] = make();
  desktop->show(Picture{.name = "xterm", .width = 9, .height = 18, .hotX = 4, .hotY = 9, .png = kPng});
  const auto appearance = capture.current();
  ASSERT_TRUE(appearance.has_value());
  EXPECT_EQ(*appearance, (RemoteCursorAppearance{.image = kPng,
                                                 .width = 9,
                                                 .height = 18,
                                                 .hotX = 4,
                                                 .hotY = 9,
                                                 .systemStyle = Style::iBeam}));
  desktop->show(Picture{.name = "", .width = 9, .height = 18, .hotX = 4, .hotY = 9, .png = kPng});
  EXPECT_EQ(capture.current()->systemStyle, std::nullopt);
}

TEST(RemoteCursorCaptureTest, AnUnchangedStandardPictureIsNotEncodedAgain) {
  auto [desktop, capture] = make();
  desktop->show(Picture{.name = "left_ptr", .width = 24, .height = 24, .hotX = 3, .hotY = 2, .png = kPng});
  const auto first = capture.current(std::nullopt);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(desktop->encodeCount(), 1);
  EXPECT_EQ(capture.current(first), std::nullopt);
  EXPECT_EQ(desktop->encodeCount(), 1);

  // The same style under another name is still unchanged.
  desktop->show(Picture{.name = "default", .width = 24, .height = 24, .hotX = 3, .hotY = 2, .png = kPng});
  EXPECT_EQ(capture.current(first), std::nullopt);
  // A moved hot spot, another size or another style is a change.
  desktop->show(Picture{.name = "left_ptr", .width = 24, .height = 24, .hotX = 4, .hotY = 2, .png = kPng});
  EXPECT_NE(capture.current(first), std::nullopt);
  desktop->show(Picture{.name = "left_ptr", .width = 32, .height = 32, .hotX = 3, .hotY = 2, .png = kPng});
  EXPECT_NE(capture.current(first), std::nullopt);
  desktop->show(Picture{.name = "hand2", .width = 24, .height = 24, .hotX = 3, .hotY = 2, .png = kPng});
  EXPECT_EQ(capture.current(first)->systemStyle, Style::pointingHand);
}

TEST(RemoteCursorCaptureTest, APictureWithoutStyleIsEncodedOnEverySample) {
  auto [desktop, capture] = make();
  desktop->show(Picture{.name = "watch", .width = 16, .height = 16, .hotX = 8, .hotY = 8, .png = kPng});
  const auto first = capture.current(std::nullopt);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(capture.current(first), first);
  EXPECT_EQ(desktop->encodeCount(), 2);
}

TEST(RemoteCursorCaptureTest, PicturesThatMakeNoValidAppearanceGiveNothing) {
  struct Case {
    const char* name;
    std::optional<Picture> picture;
  };
  const Case cases[] = {
      {"nothing readable", std::nullopt},
      {"wider than 256", Picture{.name = "left_ptr", .width = 300, .height = 300, .png = kPng}},
      {"no height", Picture{.width = 16, .height = 0, .png = kPng}},
      {"negative width", Picture{.width = -1, .height = 16, .png = kPng}},
      {"encoding fails", Picture{.width = 16, .height = 16, .png = std::nullopt}},
      {"empty PNG", Picture{.width = 16, .height = 16, .png = Bytes{}}},
      {"PNG one byte too long", Picture{.width = 16, .height = 16, .png = Bytes(48001, 7)}},
      {"hot spot outside the picture", Picture{.width = 16, .height = 16, .hotX = 17, .png = kPng}},
      {"hot spot before the picture", Picture{.width = 16, .height = 16, .hotY = -1, .png = kPng}},
  };
  for (const auto& c : cases) {
    auto [desktop, capture] = make();
    desktop->show(c.picture);
    EXPECT_EQ(capture.current(), std::nullopt) << c.name;
  }
  EXPECT_EQ(RemoteCursorCapture(nullptr).current(), std::nullopt) << "no source";
  auto [desktop, capture] = make();
  desktop->show(Picture{.width = 256, .height = 1, .hotX = 256, .hotY = 1, .png = Bytes(48000, 7)});
  EXPECT_NE(capture.current(), std::nullopt) << "the largest sizes, hot spot on the far corner";
}

}  // namespace
}  // namespace quandrel

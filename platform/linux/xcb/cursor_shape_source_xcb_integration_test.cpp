#include "platform/linux/xcb/cursor_shape_source_xcb.h"

#include <png.h>
#include <xcb/xfixes.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/linux/testing/x_display_test.h"

namespace quandrel::platform {
namespace {

using testing::waitUntil;
using testing::XClient;

class CursorShapeSourceXcbTest : public testing::XDisplayTest {
protected:
  void SetUp() override {
    XDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto connection = XcbConnection::open(displayName(), "x11-cursor-test");
    ASSERT_TRUE(connection.has_value()) << connection.error().reason;
    connection_ = *connection;
    auto source = CursorShapeSourceXcb::make(connection_);
    ASSERT_TRUE(source.has_value()) << source.error().reason;
    source_ = std::move(*source);
  }
  void TearDown() override {
    source_.reset();
    connection_.reset();
    XDisplayTest::TearDown();
  }

  std::shared_ptr<XcbConnection> connection_;
  std::unique_ptr<CursorShapeSourceXcb> source_;
};

// Another program's window that covers the screen, with the pointer on it.
xcb_window_t coveringWindow(const XClient& person) {
  xcb_connection_t* c = person.get();
  const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, person.root(), 0, 0, screen->width_in_pixels,
                    screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  xcb_map_window(c, window);
  xcb_warp_pointer(c, XCB_NONE, person.root(), 0, 0, 0, 0, 200, 200);
  return window;
}

// A 16 x 16 two-colour cursor: red where the left half is drawn, blue
// elsewhere, transparent in the bottom half (the mask covers the top half).
xcb_cursor_t twoColourCursor(const XClient& person, std::uint16_t hotX, std::uint16_t hotY) {
  xcb_connection_t* c = person.get();
  const xcb_pixmap_t source = xcb_generate_id(c);
  const xcb_pixmap_t mask = xcb_generate_id(c);
  xcb_create_pixmap(c, 1, source, person.root(), 16, 16);
  xcb_create_pixmap(c, 1, mask, person.root(), 16, 16);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  const std::uint32_t zero[] = {0};
  xcb_create_gc(c, gc, source, XCB_GC_FOREGROUND, zero);
  const xcb_rectangle_t all{0, 0, 16, 16};
  xcb_poly_fill_rectangle(c, source, gc, 1, &all);
  xcb_poly_fill_rectangle(c, mask, gc, 1, &all);
  const std::uint32_t one[] = {1};
  xcb_change_gc(c, gc, XCB_GC_FOREGROUND, one);
  const xcb_rectangle_t left{0, 0, 8, 16};
  const xcb_rectangle_t top{0, 0, 16, 8};
  xcb_poly_fill_rectangle(c, source, gc, 1, &left);
  xcb_poly_fill_rectangle(c, mask, gc, 1, &top);
  const xcb_cursor_t cursor = xcb_generate_id(c);
  xcb_create_cursor(c, cursor, source, mask, 0xffff, 0, 0, 0, 0, 0xffff, hotX, hotY);
  xcb_free_gc(c, gc);
  xcb_free_pixmap(c, source);
  xcb_free_pixmap(c, mask);
  return cursor;
}

void showCursor(const XClient& person, xcb_window_t window, xcb_cursor_t cursor) {
  const std::uint32_t value[] = {cursor};
  xcb_change_window_attributes(person.get(), window, XCB_CW_CURSOR, value);
  person.sync();
}

void nameCursor(const XClient& person, xcb_cursor_t cursor, std::string_view name) {
  xcb_connection_t* c = person.get();
  std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
  xcb_xfixes_set_cursor_name(c, cursor, static_cast<std::uint16_t>(name.size()), name.data());
  person.sync();
}

// The PNG's pixels as RGBA, or empty when it does not decode as 16 x 16.
std::vector<std::uint8_t> decode16(const Bytes& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) return {};
  if (image.width != 16 || image.height != 16) {
    png_image_free(&image);
    return {};
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) return {};
  return rgba;
}

std::vector<std::uint8_t> pixelAt(const std::vector<std::uint8_t>& rgba, int x, int y) {
  const auto at = rgba.begin() + (y * 16 + x) * 4;
  return {at, at + 4};
}

TEST_F(CursorShapeSourceXcbTest, ReadsThePictureUnderThePointerWithItsName) {
  XClient person(displayName());
  ASSERT_TRUE(person.ok());
  const xcb_window_t window = coveringWindow(person);
  const xcb_cursor_t cursor = twoColourCursor(person, 3, 5);
  nameCursor(person, cursor, "hand2");
  showCursor(person, window, cursor);

  const auto sample = source_->current();
  ASSERT_TRUE(sample.has_value());
  EXPECT_EQ(sample->name, "hand2");
  EXPECT_EQ(sample->width, 16);
  EXPECT_EQ(sample->height, 16);
  EXPECT_EQ(sample->hotX, 3);
  EXPECT_EQ(sample->hotY, 5);
  const auto png = sample->png(48000);
  ASSERT_TRUE(png.has_value());
  const auto rgba = decode16(*png);
  ASSERT_FALSE(rgba.empty());
  EXPECT_EQ(pixelAt(rgba, 2, 2), (std::vector<std::uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(pixelAt(rgba, 12, 2), (std::vector<std::uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(pixelAt(rgba, 2, 12)[3], 0);
  EXPECT_EQ(sample->png(10), std::nullopt) << "longer than allowed";

  // Another, unnamed picture replaces it; the first sample keeps its pixels.
  const xcb_cursor_t unnamed = twoColourCursor(person, 0, 0);
  showCursor(person, window, unnamed);
  const auto next = source_->current();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->name, "");
  EXPECT_EQ(next->hotX, 0);
  EXPECT_EQ(sample->png(48000), png);
}

TEST_F(CursorShapeSourceXcbTest, NothingWhileTheDisplayIsGoneAndPicturesAgainOnceItIsBack) {
  ASSERT_TRUE(source_->current().has_value());
  display().end();
  ASSERT_TRUE(waitUntil([&] { return connection_->link() == nullptr; }));
  EXPECT_EQ(source_->current(), std::nullopt);
  // The new link needs XFixes announced again before it answers.
  ASSERT_TRUE(display().restart());
  ASSERT_TRUE(waitUntil([&] { return source_->current().has_value(); }));
}

}  // namespace
}  // namespace quandrel::platform

#include "engine/wire/records/remote_application_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/wire/wire_test_support.h"

namespace quandrel {
namespace {

RemoteApplicationWindow window() {
  return RemoteApplicationWindow{42, "com.example.editor", "Untitled", {100, 50, 800, 600}, std::nullopt, std::nullopt};
}

TEST(RemoteApplicationWindow, Validity) {
  struct Case {
    void (*change)(RemoteApplicationWindow&);
    bool valid;
    const char* what;
  };
  const Case cases[] = {
      {[](RemoteApplicationWindow&) {}, true, "plain"},
      {[](RemoteApplicationWindow& w) { w.id = 0; }, false, "window number 0"},
      {[](RemoteApplicationWindow& w) { w.bundleID = ""; }, false, "empty bundle identifier"},
      {[](RemoteApplicationWindow& w) { w.bundleID = std::string(255, 'b'); }, true, "bundle identifier of 255 bytes"},
      {[](RemoteApplicationWindow& w) { w.bundleID = std::string(256, 'b'); }, false, "bundle identifier of 256 bytes"},
      {[](RemoteApplicationWindow& w) { w.title = ""; }, true, "empty title"},
      {[](RemoteApplicationWindow& w) { w.title = std::string(1024, 't'); }, true, "title of 1024 bytes"},
      {[](RemoteApplicationWindow& w) { w.title = std::string(1025, 't'); }, false, "title of 1025 bytes"},
      {[](RemoteApplicationWindow& w) { w.bounds.width = 0; }, false, "invalid bounds"},
      {[](RemoteApplicationWindow& w) { w.backingScale = 1; }, true, "scale 1"},
      {[](RemoteApplicationWindow& w) { w.backingScale = 4; }, true, "scale 4"},
      {[](RemoteApplicationWindow& w) { w.backingScale = 0.99; }, false, "scale 0.99"},
      {[](RemoteApplicationWindow& w) { w.backingScale = 4.01; }, false, "scale 4.01"},
      {[](RemoteApplicationWindow& w) { w.backingScale = kInf; }, false, "scale infinite"},
      {[](RemoteApplicationWindow& w) { w.backingScale = kNaN; }, false, "scale NaN"},
      {[](RemoteApplicationWindow& w) { w.titleInset = 40; }, true, "inset 40"},
      {[](RemoteApplicationWindow& w) { w.titleInset = 0; }, true, "inset 0"},
      {[](RemoteApplicationWindow& w) { w.titleInset = -0.5; }, false, "negative inset"},
      {[](RemoteApplicationWindow& w) { w.titleInset = 40.5; }, false, "inset 40.5"},
      {[](RemoteApplicationWindow& w) { w.titleInset = kNaN; }, false, "inset NaN"},
      {[](RemoteApplicationWindow& w) { w.bounds.height = 30; w.titleInset = 30; }, false, "inset equal to height"},
      {[](RemoteApplicationWindow& w) { w.bounds.height = 30; w.titleInset = 29.5; }, true, "inset below height"},
  };
  for (const auto& c : cases) {
    RemoteApplicationWindow w = window();
    c.change(w);
    EXPECT_EQ(w.isValid(), c.valid) << c.what;
  }
  RemoteApplicationWindow w = window();
  EXPECT_EQ(w.resolvedBackingScale(), 1);
  w.backingScale = 2;
  EXPECT_EQ(w.resolvedBackingScale(), 2);
}

TEST(RemoteApplicationWindow, ShareableAndResizeLimits) {
  EXPECT_TRUE(RemoteApplicationWindow::isShareable(0, 160, 100));
  EXPECT_FALSE(RemoteApplicationWindow::isShareable(1, 800, 600));
  EXPECT_FALSE(RemoteApplicationWindow::isShareable(0, 159.9, 600));
  EXPECT_FALSE(RemoteApplicationWindow::isShareable(0, 800, 99.9));
  EXPECT_FALSE(RemoteApplicationWindow::isShareable(0, kInf, 600));
  EXPECT_FALSE(RemoteApplicationWindow::isShareable(0, 800, kNaN));

  struct Case {
    DisplayPacket size;
    bool valid;
  };
  const Case cases[] = {
      {{0, 0, 4096, 4096}, true},   {{0, 0, 160, 100}, true},     {{-131072, 131072, 800, 600}, true},
      {{0, 0, 4097, 600}, false},   {{0, 0, 159, 600}, false},    {{0, 0, 800, 99}, false},
      {{0, 0, 800, 4097}, false},   {{-131073, 0, 800, 600}, false}, {{0, 131073, 800, 600}, false},
      {{kNaN, 0, 800, 600}, false}, {{0, 0, kInf, 600}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RemoteApplicationWindow::validResize(c.size), c.valid)
        << c.size.x << " " << c.size.y << " " << c.size.width << " " << c.size.height;
}

TEST(RemoteApplicationWindow, WindowListMustBelongToTheApplication) {
  RemoteApplicationWindow other = window();
  other.id = 43;
  EXPECT_TRUE(RemoteApplicationWindow::windowListAccepted({}, "com.example.editor"));
  EXPECT_TRUE(RemoteApplicationWindow::windowListAccepted({window(), other}, "com.example.editor"));
  other.bundleID = "com.example.other";
  EXPECT_FALSE(RemoteApplicationWindow::windowListAccepted({window(), other}, "com.example.editor"));
  RemoteApplicationWindow invalid = window();
  invalid.id = 0;
  EXPECT_FALSE(RemoteApplicationWindow::windowListAccepted({invalid}, "com.example.editor"));
}

TEST(RemoteApplicationWindow, MapsNormalisedPositionsOntoTheWindow) {
  InputPacket click(1);
  click.x = 1;
  click.y = 0;
  click.flags = 0x100000;
  auto mapped = window().map(click);
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->x, 899);
  EXPECT_EQ(mapped->y, 50);
  InputPacket expected = click;
  expected.x = 899;
  expected.y = 50;
  EXPECT_EQ(*mapped, expected);

  click.x = 0.5;
  click.y = 1;
  mapped = window().map(click);
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->x, 100 + 0.5 * 799);
  EXPECT_EQ(mapped->y, 649);

  RemoteApplicationWindow thin = window();
  thin.bounds.width = 0.5;
  click.x = 1;
  EXPECT_EQ(thin.map(click)->x, 100);

  for (double bad : {1.0001, -0.0001, kNaN}) {
    InputPacket p = click;
    p.x = bad;
    EXPECT_FALSE(window().map(p)) << bad;
    p.x = 0;
    p.y = bad;
    EXPECT_FALSE(window().map(p)) << bad;
  }
  InputPacket invalidPacket = click;
  invalidPacket.button = 1;  // left click with the right button
  EXPECT_FALSE(window().map(invalidPacket));
  RemoteApplicationWindow invalidWindow = window();
  invalidWindow.id = 0;
  EXPECT_FALSE(invalidWindow.map(click));
}

TEST(RemoteApplicationWindow, Json) {
  RemoteApplicationWindow w = window();
  json::Json j = w.toJson();
  EXPECT_EQ(j.size(), 4u);
  EXPECT_EQ(j.at("bounds"), w.bounds.toJson());
  EXPECT_EQ(json::decodeText<RemoteApplicationWindow>(json::serialize(j)), w);

  w.id = 4294967295u;
  w.backingScale = 2;
  w.titleInset = 28;
  j = w.toJson();
  EXPECT_EQ(j.size(), 6u);
  EXPECT_EQ(RemoteApplicationWindow::fromJson(j), w);
  j["backingScale"] = nullptr;
  j["unknown"] = "x";
  EXPECT_FALSE(RemoteApplicationWindow::fromJson(j).backingScale);

  // Decoding does not validate: window number 0 reads fine.
  json::Json zero = window().toJson();
  zero["id"] = 0;
  EXPECT_EQ(RemoteApplicationWindow::fromJson(zero).id, 0u);

  struct Bad {
    const char* key;
    json::Json value;
  };
  const Bad bads[] = {
      {"id", 4294967296LL}, {"id", -1},          {"id", 1.5},           {"id", "42"},
      {"bundleID", 3},      {"title", nullptr},  {"bounds", nullptr},   {"bounds", json::Json::array({0, 0, 1, 1})},
      {"bounds", json::parse(R"({"x":0,"y":0,"width":1})")},            {"backingScale", "2"},
      {"titleInset", false},
  };
  for (const auto& b : bads) {
    json::Json bad = window().toJson();
    bad[b.key] = b.value;
    EXPECT_THROW(RemoteApplicationWindow::fromJson(bad), json::DecodeError) << b.key << " " << b.value.dump();
  }
  for (const char* key : {"id", "bundleID", "title", "bounds"}) {
    json::Json missing = window().toJson();
    missing.erase(key);
    EXPECT_THROW(RemoteApplicationWindow::fromJson(missing), json::DecodeError) << key;
  }
  RemoteApplicationWindow nonFinite = window();
  nonFinite.titleInset = kInf;
  EXPECT_THROW(nonFinite.toJson(), json::EncodeError);
}

}  // namespace
}  // namespace quandrel

#include "platform/linux/clipboard/selection_content.h"

#include <gtest/gtest.h>

namespace quandrel::platform::selection {
namespace {

namespace type = pasteboard_type;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

Pasteboard::Representation rep(std::string_view t, std::string_view data) {
  return {std::string(t), bytesOf(data)};
}

TEST(SelectionContent, TypesAndTargetsTranslateBothWays) {
  struct Case {
    std::string_view type;
    std::vector<std::string_view> targets;
  };
  const Case cases[] = {
      {type::kPlainText, {"UTF8_STRING", "text/plain;charset=utf-8"}},
      {type::kRtf, {"text/rtf"}},
      {type::kHtml, {"text/html"}},
      {type::kPng, {"image/png"}},
      {type::kTiff, {"image/tiff"}},
      {type::kJpeg, {"image/jpeg"}},
      {type::kGif, {"image/gif"}},
      {type::kWebp, {"image/webp"}},
      {type::kBmp, {"image/bmp"}},
      {type::kFileUrl, {"text/uri-list"}},
      {type::kFileManagerNode, {"x-special/gnome-copied-files"}},
      {type::kClipboardSource, {type::kClipboardSource}},
      {type::kRemoteFiles, {type::kRemoteFiles}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(targetsOf(c.type), c.targets) << c.type;
    for (auto target : c.targets) EXPECT_EQ(typeOf(target), c.type) << target;
  }
  EXPECT_TRUE(targetsOf("com.example.unknown").empty());
  // HEIC is known (listed among an item's types) but no decoder here reads it.
  EXPECT_EQ(typeOf("image/heic"), type::kHeic);
  EXPECT_FALSE(readable(type::kHeic));
  EXPECT_TRUE(readable(type::kPng));
  for (std::string_view target : {"STRING", "TARGETS", "", "text/plain"}) EXPECT_EQ(typeOf(target), std::nullopt);
}

TEST(SelectionContent, ItemsCollapseToOneOwnersTargets) {
  struct Case {
    const char* name;
    std::vector<Pasteboard::Item> items;
    std::vector<TargetData> targets;
  };
  const Case cases[] = {
      {"text under both text targets, html first as written",
       {{rep(type::kHtml, "<b>x</b>"), rep(type::kPlainText, "x")}},
       {{"text/html", bytesOf("<b>x</b>")},
        {"UTF8_STRING", bytesOf("x")},
        {"text/plain;charset=utf-8", bytesOf("x")}}},
      {"later items keep only their file URLs, joined after item 0's other data",
       {{rep(type::kPng, "P")}, {rep(type::kFileUrl, "file:///a"), rep(type::kPlainText, "dropped")},
        {rep(type::kFileUrl, "file:///b")}},
       {{"image/png", bytesOf("P")}, {"text/uri-list", bytesOf("file:///a\r\nfile:///b\r\n")}}},
      {"the marker lists the files unless it already has the copied-files form",
       {{rep(type::kFileUrl, "file:///a"), rep(type::kFileManagerNode, "")}, {rep(type::kFileUrl, "file:///b")}},
       {{"text/uri-list", bytesOf("file:///a\r\nfile:///b\r\n")},
        {"x-special/gnome-copied-files", bytesOf("copy\nfile:///a\nfile:///b")}}},
      {"a marker already in form passes unchanged",
       {{rep(type::kFileManagerNode, "cut\nfile:///z"), rep(type::kFileUrl, "file:///z")}},
       {{"x-special/gnome-copied-files", bytesOf("cut\nfile:///z")}, {"text/uri-list", bytesOf("file:///z\r\n")}}},
      {"private types under their own names; unknown types dropped",
       {{rep(type::kClipboardSource, "{}"), rep("com.example.unknown", "?"), rep(type::kPlainText, "t")}},
       {{std::string(type::kClipboardSource), bytesOf("{}")},
        {"UTF8_STRING", bytesOf("t")},
        {"text/plain;charset=utf-8", bytesOf("t")}}},
      {"nothing to offer", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(targetsForItems(c.items), c.targets) << c.name;
}

TEST(SelectionContent, UriListsYieldFileUrlsOnly) {
  EXPECT_EQ(fileUrls(bytesOf("# comment\r\nfile:///a%20b\r\n\r\nhttps://x.invalid/\nfile:///c\nfile:///d")),
            (std::vector<std::string>{"file:///a%20b", "file:///c", "file:///d"}));
  EXPECT_TRUE(fileUrls(bytesOf("")).empty());
  EXPECT_TRUE(fileUrls(bytesOf("ftp://host/f\r\n")).empty());
}

TEST(SelectionContent, TheFileManagersCopiedFilesFormYieldsItsFileUrls) {
  using Urls = std::vector<std::string>;
  struct Case {
    const char* text;
    std::optional<Urls> urls;
  };
  const Case cases[] = {
      {"copy\nfile:///a\nfile:///b%20c", Urls{"file:///a", "file:///b%20c"}},
      {"cut\r\nfile:///a\r\n", Urls{"file:///a"}},
      {"copy\nhttps://x.invalid/\nfile:///z", Urls{"file:///z"}},
      {"copy", Urls{}},
      {"move\nfile:///a", std::nullopt},
      {"file:///a\nfile:///b", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(copiedFileUrls(bytesOf(c.text)), c.urls) << c.text;
}

TEST(SelectionContent, AnOwnersTargetsReadAsItems) {
  const std::string plain(type::kPlainText), html(type::kHtml), url(type::kFileUrl), node(type::kFileManagerNode);
  struct Case {
    const char* name;
    std::vector<std::string> targets;
    std::vector<std::string> urls;
    std::vector<std::vector<std::string>> types;
  };
  const Case cases[] = {
      {"each type once, in the owner's order",
       {"text/html", "UTF8_STRING", "text/plain;charset=utf-8"},
       {},
       {{html, plain}}},
      {"files are items of their own; the first shares item 0",
       {"x-special/gnome-copied-files", "text/uri-list", "UTF8_STRING"},
       {"file:///a", "file:///b", "file:///c"},
       {{node, url, plain}, {url}, {url}}},
      {"a uri-list without file URLs offers no file type", {"text/uri-list", "UTF8_STRING"}, {}, {{plain}}},
      {"files of the copied-files form alone",
       {"x-special/gnome-copied-files", "UTF8_STRING"},
       {"file:///a", "file:///b"},
       {{node, plain, url}, {url}}},
      {"nothing known: no items", {"TARGETS", "STRING"}, {}, {}},
  };
  for (const auto& c : cases) {
    const auto view = viewOf(c.targets, c.urls);
    EXPECT_EQ(view.types, c.types) << c.name;
    EXPECT_EQ(view.urls, c.types.empty() ? std::vector<std::string>{} : c.urls) << c.name;
  }
}

}  // namespace
}  // namespace quandrel::platform::selection

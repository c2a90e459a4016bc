#include "platform/linux/clipboard/selection_content.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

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
      {type::kFileManagerNode, {"x-special/gnome-copied-files", "x-special/mate-copied-files"}},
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
  // What every file manager pastes from: the uri-list with CRLF after each
  // URL, the copied-files forms with LF between lines and none at the end.
  const std::vector<TargetData> lists = {
      {"text/uri-list", bytesOf("file:///a\r\nfile:///b%20c\r\n")},
      {"x-special/gnome-copied-files", bytesOf("copy\nfile:///a\nfile:///b%20c")},
      {"x-special/mate-copied-files", bytesOf("copy\nfile:///a\nfile:///b%20c")},
  };
  auto with = [&lists](std::vector<TargetData> before, std::vector<TargetData> after = {}) {
    before.insert(before.end(), lists.begin(), lists.end());
    before.insert(before.end(), after.begin(), after.end());
    return before;
  };
  struct Case {
    const char* name;
    std::vector<Pasteboard::Item> items;
    std::vector<TargetData> targets;
  };
  const Case cases[] = {
      {"text under both text targets, html first as written",
       {{rep(type::kHtml, "<b>x</b>"), rep(type::kPlainText, "x")}},
       {{"text/html", bytesOf("<b>x</b>")}, {"UTF8_STRING", bytesOf("x")}, {"text/plain;charset=utf-8", bytesOf("x")}}},
      {"files of every item in the three forms, after item 0's other data",
       {{rep(type::kPng, "P")},
        {rep(type::kFileUrl, "file:///a"), rep(type::kPlainText, "dropped")},
        {rep(type::kFileUrl, "file:///b%20c")}},
       with({{"image/png", bytesOf("P")}})},
      {"files without a file-manager marker still paste in every file manager",
       {{rep(type::kFileUrl, "file:///a")}, {rep(type::kFileUrl, "file:///b%20c")}},
       with({})},
      {"a marker of a cut is never passed on: the files are offered as a copy",
       {{rep(type::kFileManagerNode, "cut\nfile:///a\nfile:///b%20c"), rep(type::kFileUrl, "file:///a"),
         rep(type::kPlainText, "a")},
        {rep(type::kFileUrl, "file:///b%20c")}},
       with({}, {{"UTF8_STRING", bytesOf("a")}, {"text/plain;charset=utf-8", bytesOf("a")}})},
      {"a marker without files offers no list",
       {{rep(type::kFileManagerNode, ""), rep(type::kFilesCut, ""), rep(type::kPlainText, "t")}},
       {{"UTF8_STRING", bytesOf("t")}, {"text/plain;charset=utf-8", bytesOf("t")}}},
      {"private types under their own names; unknown types dropped",
       {{rep(type::kClipboardSource, "{}"), rep("com.example.unknown", "?"), rep(type::kPlainText, "t")}},
       {{std::string(type::kClipboardSource), bytesOf("{}")},
        {"UTF8_STRING", bytesOf("t")},
        {"text/plain;charset=utf-8", bytesOf("t")}}},
      {"nothing to offer", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(targetsForItems(c.items), c.targets) << c.name;
}

TEST(SelectionContent, ABodyWithOneTargetIsMovedIntoItNotCopied) {
  Bytes picture(1 << 20, 0x5a);
  Bytes text = bytesOf("t");
  const auto* pictureAt = picture.data();
  const auto* textAt = text.data();
  // Built by moves: an initializer list would copy.
  std::vector<Pasteboard::Item> items(1);
  items[0].push_back({std::string(type::kPng), std::move(picture)});
  items[0].push_back({std::string(type::kPlainText), std::move(text)});
  const auto targets = targetsForItems(std::move(items));
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[0].data.data(), pictureAt);
  // Text goes under two targets: the first takes a copy, the last the bytes.
  EXPECT_EQ(targets[1].data, targets[2].data);
  EXPECT_EQ(targets[2].data.data(), textAt);
}

TEST(SelectionContent, UriListsYieldTheirEntriesAsWritten) {
  using Entries = std::vector<std::string>;
  struct Case {
    std::string_view text;
    Entries entries;
  };
  const Case cases[] = {
      {"# comment\r\nfile:///a%20b\r\n\r\nhttps://x.invalid/\nfile:///c\nfile:///d",
       {"file:///a%20b", "https://x.invalid/", "file:///c", "file:///d"}},
      // pcmanfm ends its lists with a NUL byte instead of a line end.
      {std::string_view("file:///a\r\nfile:///b\0", 21), {"file:///a", "file:///b"}},
      {std::string_view("file:///a\r\n\0\0", 13), {"file:///a"}},
      {"file:///a\n", {"file:///a"}},
      {"", {}},
      {"#only\r\n\r\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(uriListEntries(bytesOf(c.text)), c.entries) << c.text;
}

TEST(SelectionContent, TheFileManagersCopiedFilesFormYieldsItsEntries) {
  using Entries = std::vector<std::string>;
  struct Case {
    std::string_view text;
    std::optional<CopiedList> list;
  };
  const Case cases[] = {
      {"copy\nfile:///a\nfile:///b%20c", CopiedList{Entries{"file:///a", "file:///b%20c"}, false}},
      {"cut\r\nfile:///a\r\n", CopiedList{Entries{"file:///a"}, true}},
      {"copy\nfile:///a\n", CopiedList{Entries{"file:///a"}, false}},
      {std::string_view("cut\nfile:///a\0", 14), CopiedList{Entries{"file:///a"}, true}},
      {"copy\nhttps://x.invalid/\nfile:///z", CopiedList{Entries{"https://x.invalid/", "file:///z"}, false}},
      {"copy", CopiedList{Entries{}, false}},
      {"move\nfile:///a", std::nullopt},
      {"file:///a\nfile:///b", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(copiedFiles(bytesOf(c.text)), c.list) << c.text;
}

TEST(SelectionContent, FileUrisNamingThisComputerReadAsLocalFiles) {
  const struct {
    std::string_view entry, local;
  } cases[] = {
      {"file:///a/b%20c", "file:///a/b%20c"}, {"file://localhost/a", "file:///a"},
      {"file://LocalHost/a", "file:///a"},    {"file://desk/a%C3%A9", "file:///a%C3%A9"},
      {"FILE://DESK/a", "file:///a"},         {"file://other/a", "file://other/a"},
      {"file://desk", "file://desk"},         {"file:/a", "file:/a"},
      {"sftp://desk/a", "sftp://desk/a"},     {"trash:///a", "trash:///a"},
  };
  for (const auto& c : cases) EXPECT_EQ(localFileUrl(c.entry, "desk"), c.local) << c.entry;
  // No name known: only an empty host or localhost is this computer.
  EXPECT_EQ(localFileUrl("file://desk/a", ""), "file://desk/a");
}

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QUANDREL_CLIPBOARD_TESTDATA) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The list each file manager's own Ctrl+C (Ctrl+X) made, through the owner's
// targets as the pasteboard reads them: every copied item, in any of the
// three forms, with every name as it was, and a cut as a cut.
TEST(SelectionContent, EveryFileManagersCopyReadsWhole) {
  using Urls = std::set<std::string>;
  const std::string root = "file:///tmp/fmlab/src/";
  const std::map<std::string, Urls> expected = {
      {"one", {root + "one/one%20file.txt"}},
      {"two", {root + "two/caf%C3%A9.txt", root + "two/%E6%97%A5%E6%9C%AC.txt"}},
      {"folder", {root + "folder/Dir%20%231"}},
      {"odd", {root + "odd/100%25.txt", root + "odd/%23hash.txt", root + "odd/new%0Aline.txt"}},
      {"cut", {root + "cut/cut%20me.txt"}},
  };
  const std::map<std::string_view, std::string_view> files = {
      {kUriListTarget, "uri-list"},
      {kCopiedFilesTarget, "gnome-copied-files"},
      {kMateCopiedFilesTarget, "mate-copied-files"},
      {kCutSelectionTarget, "kde-cutselection"},
  };
  for (const std::string fm : {"pcmanfm", "pcmanfm-qt", "thunar", "caja", "nemo", "nautilus", "dolphin"}) {
    for (const auto& [name, urls] : expected) {
      const std::string prefix = fm + "-" + name + "-";
      std::vector<std::string> targets;
      std::istringstream listed(fixture(prefix + "targets.txt"));
      for (std::string target; std::getline(listed, target);) targets.push_back(target);
      ASSERT_FALSE(targets.empty()) << prefix;
      const auto read = [&](std::string_view target) -> std::optional<Bytes> {
        const auto file = files.find(target);
        if (file == files.end()) return std::nullopt;
        return bytesOf(fixture(prefix + std::string(file->second) + ".bin"));
      };
      const auto list = copiedFilesOf(targets, read, "");
      ASSERT_TRUE(list.has_value()) << prefix;
      EXPECT_EQ(Urls(list->entries.begin(), list->entries.end()), urls) << prefix;
      EXPECT_EQ(list->entries.size(), urls.size()) << prefix;
      EXPECT_EQ(list->cut, name == "cut") << prefix;
    }
  }
}

TEST(SelectionContent, AnOwnersFileListIsReadFromTheBestFormItOffers) {
  using Entries = std::vector<std::string>;
  struct Case {
    const char* name;
    std::map<std::string, std::string> offered;  // target, body
    std::optional<CopiedList> list;
  };
  const Case cases[] = {
      {"the copied-files form first: it says whether the files are cut",
       {{"text/uri-list", "file:///u\r\n"}, {"x-special/gnome-copied-files", "cut\nfile:///g"}},
       CopiedList{Entries{"file:///g"}, true}},
      {"MATE's form where GNOME's is missing",
       {{"x-special/mate-copied-files", "copy\nfile:///m"}},
       CopiedList{Entries{"file:///m"}, false}},
      {"a form that does not read gives way to the uri-list",
       {{"x-special/gnome-copied-files", "garbage"}, {"text/uri-list", "file:///u\r\n"}},
       CopiedList{Entries{"file:///u"}, false}},
      {"KDE marks a cut uri-list",
       {{"text/uri-list", "file:///u\r\n"}, {"application/x-kde-cutselection", "1"}},
       CopiedList{Entries{"file:///u"}, true}},
      {"KDE's marker other than 1 is a copy",
       {{"text/uri-list", "file:///u\r\n"}, {"application/x-kde-cutselection", ""}},
       CopiedList{Entries{"file:///u"}, false}},
      {"other entries of a file list stay, for the reader to leave out",
       {{"text/uri-list", "sftp://h/x\r\nfile:///u\r\nfile://h2/y\r\n"}},
       CopiedList{Entries{"sftp://h/x", "file:///u", "file://h2/y"}, false}},
      {"entries naming this computer become local",
       {{"x-special/gnome-copied-files", "copy\nfile://desk/a"}},
       CopiedList{Entries{"file:///a"}, false}},
      {"a copied-files form of other locations is still a copy of files",
       {{"x-special/gnome-copied-files", "copy\ntrash:///a"}},
       CopiedList{Entries{"trash:///a"}, false}},
      {"a uri-list of web links is no copy of files", {{"text/uri-list", "https://x.invalid/\r\n"}}, std::nullopt},
      {"an empty list is none", {{"x-special/gnome-copied-files", "copy\n"}}, std::nullopt},
      {"no list at all", {{"UTF8_STRING", "file:///a"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<std::string> targets;
    for (const auto& [target, body] : c.offered) targets.push_back(target);
    const auto read = [&](std::string_view target) -> std::optional<Bytes> {
      const auto found = c.offered.find(std::string(target));
      if (found == c.offered.end()) return std::nullopt;
      return bytesOf(found->second);
    };
    EXPECT_EQ(copiedFilesOf(targets, read, "desk"), c.list) << c.name;
  }
}

TEST(SelectionContent, AnOwnersTargetsReadAsItems) {
  const std::string plain(type::kPlainText), html(type::kHtml), url(type::kFileUrl), node(type::kFileManagerNode),
      cut(type::kFilesCut);
  struct Case {
    const char* name;
    std::vector<std::string> targets;
    CopiedList files;
    std::vector<std::vector<std::string>> types;
  };
  const Case cases[] = {
      {"each type once, in the owner's order",
       {"text/html", "UTF8_STRING", "text/plain;charset=utf-8"},
       {},
       {{html, plain}}},
      {"files are items of their own; the first shares item 0",
       {"x-special/gnome-copied-files", "text/uri-list", "UTF8_STRING", "x-special/mate-copied-files"},
       {{"file:///a", "file:///b", "file:///c"}, false},
       {{node, url, plain}, {url}, {url}}},
      {"a cut is said on item 0", {"text/uri-list"}, {{"file:///a", "file:///b"}, true}, {{url, cut}, {url}}},
      {"a list without files offers no file types",
       {"text/uri-list", "x-special/gnome-copied-files", "UTF8_STRING"},
       {},
       {{plain}}},
      {"files of the copied-files form alone",
       {"x-special/mate-copied-files", "UTF8_STRING"},
       {{"file:///a", "file:///b"}, false},
       {{node, plain, url}, {url}}},
      {"nothing known: no items", {"TARGETS", "STRING"}, {}, {}},
  };
  for (const auto& c : cases) {
    const auto view = viewOf(c.targets, c.files);
    EXPECT_EQ(view.types, c.types) << c.name;
    EXPECT_EQ(view.urls, c.types.empty() ? std::vector<std::string>{} : c.files.entries) << c.name;
  }
}

}  // namespace
}  // namespace quandrel::platform::selection

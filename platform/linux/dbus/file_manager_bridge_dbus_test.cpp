#include "platform/linux/dbus/file_manager_bridge_dbus.h"

#include <gtest/gtest.h>

// Which location the file manager's published window tables give for a
// window: pure, on values as the bus delivers them.

namespace quandrel::platform {
namespace {

DbusValue locations(std::vector<std::string> texts) {
  std::vector<DbusValue> items;
  for (auto& text : texts) items.push_back(DbusValue::string(std::move(text)));
  return DbusValue::array("s", std::move(items));
}

DbusValue byId(std::vector<std::pair<std::uint32_t, std::vector<std::string>>> windows) {
  std::vector<DbusValue> entries;
  for (auto& [id, texts] : windows) entries.push_back(DbusValue::dictEntry(DbusValue::uint32(id), locations(texts)));
  return DbusValue::variant(DbusValue::array("{uas}", std::move(entries)));
}

DbusValue byPath(std::vector<std::pair<std::string, std::vector<std::string>>> windows) {
  std::vector<DbusValue> entries;
  for (auto& [path, texts] : windows) {
    entries.push_back(DbusValue::dictEntry(DbusValue::objectPath(path), locations(texts)));
  }
  return DbusValue::array("{oas}", std::move(entries));
}

// The table as nautilus publishes it: keys as strings, in a variant.
DbusValue byPathText(std::vector<std::pair<std::string, std::vector<std::string>>> windows) {
  std::vector<DbusValue> entries;
  for (auto& [path, texts] : windows)
    entries.push_back(DbusValue::dictEntry(DbusValue::string(path), locations(texts)));
  return DbusValue::variant(DbusValue::array("{sas}", std::move(entries)));
}

TEST(FileManagerBridgeDbus, LocationOfAWindowFromThePublishedTables) {
  const FileManagerWindow plain{.processId = 42, .windowId = 0x2a00007};
  const auto ids = byId({{0x1c00003, {"file:///home/u/Other"}}, {0x2a00007, {"file:///home/u/Music"}}});
  const auto onePath = byPath({{"/org/example/window/1", {"file:///home/u/Only"}}});
  const auto twoPaths = byPath({{"/w/1", {"file:///a"}}, {"/w/2", {"file:///b"}}});
  const auto nautilus = byPathText({{"/org/gnome/Nautilus/window/2", {"file:///home/u/Two"}},
                                    {"/org/gnome/Nautilus/window/1", {"file:///home/u/One"}},
                                    {"/org/gnome/Nautilus/window/3", {"file:///a", "file:///b"}}});
  const auto window = [](std::string path) {
    return FileManagerWindow{.processId = 42, .windowId = 0x2a00007, .objectPath = std::move(path)};
  };
  const auto none = std::optional<DbusValue>();
  using Code = PlatformError::Code;
  struct Case {
    const char* name;
    FileManagerWindow window;
    std::optional<DbusValue> byWindowId, byWindowPath;
    bool windowIsOwners;
    std::optional<std::string> location;  // else the error code below
    Code code = Code::unavailable;
  };
  const Case cases[] = {
      {"the window by its X id", plain, ids, twoPaths, true, "file:///home/u/Music"},
      {"one window by path", plain, none, onePath, true, "file:///home/u/Only"},
      {"X id table without the window: not its window", plain, byId({{1, {"file:///a"}}}), onePath, true, {}},
      {"one window by path, but the window's process unknown", {.windowId = 5}, none, onePath, false, {}},
      {"several windows by path cannot be told apart without the window's path", plain, none, twoPaths, true, {}},
      // Nautilus with any number of windows: the X window names its entry.
      {"the window by the object path it publishes", window("/org/gnome/Nautilus/window/1"), none, nautilus, true,
       "file:///home/u/One"},
      {"another of its windows", window("/org/gnome/Nautilus/window/2"), none, nautilus, true, "file:///home/u/Two"},
      {"an object path the table does not list", window("/org/gnome/Nautilus/window/9"), none, nautilus, true, {}},
      {"its own path is no other window's, even when only one is listed", window("/w/2"), none, onePath, true, {}},
      {"a window with tabs by its path",
       window("/org/gnome/Nautilus/window/3"),
       none,
       nautilus,
       true,
       {},
       Code::failed},
      {"its path, but the window's process unknown",
       {.objectPath = "/org/gnome/Nautilus/window/1"},
       none,
       nautilus,
       false,
       {}},
      {"no tables", plain, none, none, true, {}},
      {"unknown window id and no path table", {.processId = 42, .windowId = 9}, ids, none, true, {}},
      {"window id 0 never matches", {.processId = 42}, byId({{0, {"file:///x"}}}), none, true, {}},
      {"tabs: several locations", plain, byId({{0x2a00007, {"file:///a", "file:///b"}}}), none, true, {}, Code::failed},
      {"no location", plain, byId({{0x2a00007, {}}}), none, true, {}, Code::failed},
      {"an empty location", plain, byId({{0x2a00007, {""}}}), none, true, {}, Code::failed},
  };
  for (const auto& c : cases) {
    const auto found = FileManagerBridgeDbus::locationFrom(c.window, c.byWindowId, c.byWindowPath, c.windowIsOwners);
    if (c.location) {
      ASSERT_TRUE(found.has_value()) << c.name << ": " << found.error().reason;
      EXPECT_EQ(*found, *c.location) << c.name;
    } else {
      ASSERT_FALSE(found.has_value()) << c.name << ": " << *found;
      EXPECT_EQ(found.error().code, c.code) << c.name;
    }
  }
}

}  // namespace
}  // namespace quandrel::platform

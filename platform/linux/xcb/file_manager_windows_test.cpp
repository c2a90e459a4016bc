#include "platform/linux/xcb/file_manager_windows.h"

#include <gtest/gtest.h>

namespace quandrel::platform {
namespace {

using namespace std::string_view_literals;

TEST(FileManagerWindows, WmClassHoldsExactlyTwoTerminatedStrings) {
  struct Case {
    std::string_view property;
    std::optional<WmClass> parsed;
  };
  const Case cases[] = {
      {"nautilus\0org.gnome.Nautilus\0"sv, WmClass{"nautilus", "org.gnome.Nautilus"}},
      {"\0\0"sv, WmClass{"", ""}},
      {"nautilus\0org.gnome.Nautilus"sv, std::nullopt},
      {"nautilus"sv, std::nullopt},
      {"a\0b\0c\0"sv, std::nullopt},
      {""sv, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseWmClass(c.property), c.parsed) << c.property;
}

TEST(FileManagerWindows, KnownFileManagersByInstanceOrClassInAnyCase) {
  struct Case {
    WmClass wmClass;
    bool fileManager;
  };
  const Case cases[] = {
      {{"nautilus", "org.gnome.Nautilus"}, true},
      {{"Thunar", "Thunar"}, true},
      {{"nemo", "Nemo"}, true},
      {{"dolphin", "dolphin"}, true},
      {{"", "Caja"}, true},
      {{"pcmanfm-qt", ""}, true},
      {{"gedit", "Gedit"}, false},
      {{"nautilus-preview", "Nautilus-preview"}, false},
      {{"", ""}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isFileManager(c.wmClass), c.fileManager) << c.wmClass.instance << "/" << c.wmClass.windowClass;
  }
}

}  // namespace
}  // namespace quandrel::platform

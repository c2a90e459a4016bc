#include "platform/linux/desktop_entry.h"

#include <gtest/gtest.h>

namespace quandrel::platform {
namespace {

TEST(DesktopEntry, StringValuesAreEscapedSoTheyStayOnTheirLineAndReadBackWhole) {
  struct Case {
    std::string value;
    std::string written;
  };
  const Case cases[] = {
      {"Quandrel", "Quandrel"},
      {"Two  words", "Two  words"},
      {" leading and trailing ", "\\sleading and trailing\\s"},
      {"back\\slash", "back\\\\slash"},
      {"line\nbreak", "line\\nbreak"},
      {"tab\tand\rreturn", "tab\\tand\\rreturn"},
      {"Name=x\n[Other]\nExec=evil", "Name=x\\n[Other]\\nExec=evil"},
      {"100% \"quoted\" $HOME", "100% \"quoted\" $HOME"},
      {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    DesktopEntry entry;
    ASSERT_TRUE(entry.setString("Name", c.value));
    EXPECT_EQ(entry.text(), "[Desktop Entry]\nName=" + c.written + "\n");
    const auto read = DesktopEntry::parse(entry.text());
    EXPECT_EQ(read.string("Name"), c.value);
    EXPECT_FALSE(read.string("Exec")) << "a value never starts another key";
  }
}

TEST(DesktopEntry, ExecArgumentsAreQuotedThenEscapedAndReadBackWhole) {
  struct Case {
    std::string argument;
    std::string written;  // the Exec value in the file
  };
  const Case cases[] = {
      {"/usr/bin/quandrel", R"("/usr/bin/quandrel")"},
      {"/opt/My Apps/bin/quandrel", R"("/opt/My Apps/bin/quandrel")"},
      {"/home/o'neil/bin/q", R"("/home/o'neil/bin/q")"},
      {"/tmp/a\"b", R"("/tmp/a\\"b")"},
      {"/tmp/back\\slash", R"("/tmp/back\\\\slash")"},
      {"/tmp/$HOME/`id`", R"("/tmp/\\$HOME/\\`id\\`")"},
      {"/tmp/100%/%u", R"("/tmp/100%%/%%u")"},
      {"/tmp/line\nbreak", R"("/tmp/line\nbreak")"},
      {"/tmp/semi;colon|pipe&<>~*?#()", R"x("/tmp/semi;colon|pipe&<>~*?#()")x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    DesktopEntry entry;
    ASSERT_TRUE(entry.setExec({c.argument, "--flag"}));
    EXPECT_EQ(entry.text(), "[Desktop Entry]\nExec=" + c.written + " \"--flag\"\n");
    EXPECT_EQ(DesktopEntry::parse(entry.text()).execArguments(), (std::vector<std::string>{c.argument, "--flag"}));
  }
}

TEST(DesktopEntry, ValuesTheFormatCannotCarryAreRefused) {
  for (const std::string& value : {std::string("bell\x07"), std::string("nul\0byte", 8), std::string("del\x7f"),
                                  std::string("\xff\xfe not UTF-8"), std::string("\xC0\xAF overlong")}) {
    DesktopEntry entry;
    EXPECT_FALSE(entry.setString("Name", value));
    EXPECT_FALSE(entry.setExec({"/bin/" + value}));
    EXPECT_EQ(entry.text(), "[Desktop Entry]\n") << "a refused value writes nothing";
  }
}

TEST(DesktopEntry, ReadingTakesOnlyTheMainGroupsOwnKeys) {
  const auto entry = DesktopEntry::parse(
      "# comment\r\n"
      "Exec=before-any-group\n"
      "[Desktop Entry]\r\n"
      "Type = Application\n"
      "Exec[de]=\"/localised\"\n"
      "Hidden=false\n"
      "Hidden=true\n"
      "X-GNOME-Autostart-enabled=yes\n"
      "Exec=  \"/usr/bin/quandrel\"  %u \n"
      "[Desktop Action New]\n"
      "Exec=/other/group\n");
  EXPECT_EQ(entry.string("Type"), "Application");
  EXPECT_EQ(entry.boolean("Hidden"), true) << "the last of repeated keys counts";
  EXPECT_EQ(entry.boolean("X-GNOME-Autostart-enabled"), std::nullopt) << "only true and false are booleans";
  EXPECT_EQ(entry.execArguments(), (std::vector<std::string>{"/usr/bin/quandrel", "%u"}));
}

TEST(DesktopEntry, BrokenQuotingInExecGivesNoArguments) {
  EXPECT_EQ(DesktopEntry::parse("[Desktop Entry]\nExec=\"/usr/bin/quandrel\n").execArguments(), std::nullopt);
  EXPECT_EQ(DesktopEntry::parse("[Desktop Entry]\nName=x\n").execArguments(), std::nullopt);
}

}  // namespace
}  // namespace quandrel::platform

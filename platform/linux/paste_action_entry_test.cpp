#include "platform/linux/paste_action_entry.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/linux/desktop_entry.h"
#include "runtime/atomic_file.h"
#include "runtime/bytes.h"

namespace quandrel::platform {
namespace {

namespace fs = std::filesystem;

class PasteActionEntryTest : public ::testing::Test {
protected:
  PasteActionEntryTest() {
    std::string pattern = (fs::temp_directory_path() / "quandrel-paste-action-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~PasteActionEntryTest() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path applications() const { return root_ / "share" / "applications"; }
  fs::path entry() const { return applications() / PasteActionEntry::kFileName; }

  fs::path root_;
};

TEST_F(PasteActionEntryTest, OffersFoldersAndRunsTheProgramWithThePickedFolder) {
  const fs::path program = "/opt/My Apps/quan\"drel";
  ASSERT_TRUE(PasteActionEntry::install(applications(), program));
  const auto written = DesktopEntry::parse(textOf(readFileBounded(entry(), 1 << 16)));
  EXPECT_EQ(written.string("Name"), "Paste from Quandrel");
  EXPECT_EQ(written.string("MimeType"), "inode/directory;");
  EXPECT_EQ(written.boolean("NoDisplay"), true);
  EXPECT_EQ(written.execArguments(), (std::vector<std::string>{program.string(), "--paste-into", "%f"}));
  // The field code stays unquoted so the launcher fills it in.
  EXPECT_NE(written.string("Exec")->find("\" %f"), std::string::npos);

  struct stat facts {};
  ASSERT_EQ(::stat(applications().c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0700u);

  // Written again (a newer executable), replaced whole.
  ASSERT_TRUE(PasteActionEntry::install(applications(), "/usr/bin/quandrel"));
  EXPECT_EQ(DesktopEntry::parse(textOf(readFileBounded(entry(), 1 << 16))).execArguments()->front(),
            "/usr/bin/quandrel");
}

// The file manager names the action in the person's language.
TEST_F(PasteActionEntryTest, NamesTheActionInEachLanguageItIsGiven) {
  const auto text = PasteActionEntry::text("/usr/bin/quandrel",
                                           {{"de", "Aus Quandrel einf\u00FCgen", "Hier einf\u00FCgen"},
                                            {"ru", "\u0412\u0441\u0442\u0430\u0432\u0438\u0442\u044C", "line\nbreak"},
                                            {"x]=1", "Injected", "Injected"}});
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\nName[de]=Aus Quandrel einf\u00FCgen\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("\nComment[ru]=line\\nbreak\n"), std::string::npos) << "a value never ends its line";
  EXPECT_EQ(text->find("Injected"), std::string::npos) << "a key is never made from other text";
  EXPECT_EQ(DesktopEntry::parse(*text).string("Name"), "Paste from Quandrel");
}

TEST_F(PasteActionEntryTest, RefusesALinkedEntryAndPathsAnEntryCannotCarry) {
  fs::create_directories(applications());
  const auto target = root_ / "elsewhere.desktop";
  writeFileAtomically(target, bytesOf("untouched"));
  fs::create_symlink(target, entry());
  EXPECT_FALSE(PasteActionEntry::install(applications(), "/usr/bin/quandrel"));
  EXPECT_EQ(textOf(readFileBounded(target, 1 << 16)), "untouched");

  EXPECT_FALSE(PasteActionEntry::text("quandrel"));
  EXPECT_FALSE(PasteActionEntry::text("/usr/bin/quan\x01drel"));
}

TEST(DesktopEntryFieldCode, OnlyTheSingleFileAndUrlCodesAreWritten) {
  DesktopEntry entry;
  EXPECT_FALSE(entry.setExec({"/usr/bin/quandrel"}, "%F"));
  EXPECT_FALSE(entry.setExec({"/usr/bin/quandrel"}, "%f; rm"));
  EXPECT_TRUE(entry.setExec({"/usr/bin/quandrel", "100%"}, "%u"));
  EXPECT_EQ(entry.execArguments(), (std::vector<std::string>{"/usr/bin/quandrel", "100%", "%u"}));
}

}  // namespace
}  // namespace quandrel::platform

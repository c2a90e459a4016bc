#include "platform/folder_opener_chain.h"

#include <unistd.h>

#include <fstream>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/fake_folder_opener.h"
#include "runtime/main_queue.h"

namespace quandrel::platform {
namespace {

namespace fs = std::filesystem;
using Outcome = std::expected<FolderShown, PlatformError>;

class FolderOpenerChainTest : public ::testing::Test {
protected:
  FolderOpenerChainTest() {
    std::string pattern = (fs::temp_directory_path() / "quandrel-chain-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~FolderOpenerChainTest() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // What the chain reports for `path`, once the queue has run.
  std::optional<Outcome> ask(FolderOpenerChain& chain, const fs::path& path, bool reveal = false) {
    std::optional<Outcome> reported;
    auto done = [&reported](const Outcome& outcome) { reported = outcome; };
    if (reveal) {
      chain.reveal(path, done);
    } else {
      chain.open(path, done);
    }
    EXPECT_FALSE(reported) << "never inline";
    queue_.drain();
    return reported;
  }

  fs::path root_;
  DrainableMainQueue queue_;
};

TEST_F(FolderOpenerChainTest, TheNextOpenerIsAskedOnlyAfterAFailure) {
  auto fileManager = std::make_shared<FakeFolderOpener>();
  auto handler = std::make_shared<FakeFolderOpener>();
  FolderOpenerChain chain({fileManager, handler}, queue_);
  EXPECT_EQ(ask(chain, root_), Outcome(FolderShown::inFileManager));
  EXPECT_EQ(fileManager->opened().size(), 1u);
  EXPECT_TRUE(handler->opened().empty());

  fileManager->failOpening(PlatformError::failed("no file manager"));
  handler->failOpening(PlatformError::failed("no handler"));
  const auto failed = ask(chain, root_, true);
  ASSERT_TRUE(failed && !*failed);
  EXPECT_EQ(failed->error().reason, "no file manager; no handler") << "every opener's reason";
  EXPECT_EQ(handler->revealed(), std::vector<fs::path>{root_});
}

// What may not be shown never reaches an opener.
TEST_F(FolderOpenerChainTest, RefusesWhatIsNotOurOwnFolderOrAPlainItem) {
  fs::create_directory(root_ / "real");
  fs::create_directory_symlink(root_ / "real", root_ / "link");
  std::ofstream(root_ / "file") << "x";
  auto opener = std::make_shared<FakeFolderOpener>();
  FolderOpenerChain chain({opener}, queue_);
  for (const fs::path& folder : {fs::path("relative/folder"), root_ / "missing", root_ / "link", root_ / "file"}) {
    const auto refused = ask(chain, folder);
    ASSERT_TRUE(refused && !*refused) << folder;
    EXPECT_EQ(refused->error().code, PlatformError::Code::failed);
  }
  for (const fs::path& item : {fs::path("quandrel"), root_ / "missing", root_ / "link"}) {
    const auto refused = ask(chain, item, true);
    ASSERT_TRUE(refused && !*refused) << item;
  }
  EXPECT_TRUE(opener->opened().empty() && opener->revealed().empty());
  EXPECT_TRUE(ask(chain, root_ / "file", true).value_or(Outcome()));
}

TEST_F(FolderOpenerChainTest, NothingIsReportedOnceTheChainIsGone) {
  auto opener = std::make_shared<FakeFolderOpener>();
  std::optional<Outcome> reported;
  {
    FolderOpenerChain chain({opener}, queue_);
    chain.open(root_, [&reported](const Outcome& outcome) { reported = outcome; });
  }
  queue_.drain();
  EXPECT_FALSE(reported);
}

}  // namespace
}  // namespace quandrel::platform

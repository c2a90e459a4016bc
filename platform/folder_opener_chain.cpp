#include "platform/folder_opener_chain.h"

#include <string>

namespace quandrel::platform {

struct FolderOpenerChain::Attempt {
  std::vector<std::shared_ptr<FolderOpener>> openers;
  CallbackGate gate;
  bool reveals = false;
  std::filesystem::path path;
  Completion done;
  std::size_t next = 0;
  std::string reasons;

  void finish(const std::expected<FolderShown, PlatformError>& outcome) {
    gate.post([done = std::move(done), outcome] { done(outcome); });
  }
};

void FolderOpenerChain::open(const std::filesystem::path& folder, Completion done) {
  auto attempt = std::make_shared<Attempt>(Attempt{openers_, gate_, false, folder, std::move(done)});
  if (auto why = folderRefusal(folder); !why.empty()) {
    return attempt->finish(std::unexpected(PlatformError::failed("folder refused: " + why)));
  }
  tryNext(attempt);
}

void FolderOpenerChain::reveal(const std::filesystem::path& item, Completion done) {
  auto attempt = std::make_shared<Attempt>(Attempt{openers_, gate_, true, item, std::move(done)});
  if (auto why = itemRefusal(item); !why.empty()) {
    return attempt->finish(std::unexpected(PlatformError::failed("item refused: " + why)));
  }
  tryNext(attempt);
}

void FolderOpenerChain::tryNext(const std::shared_ptr<Attempt>& attempt) {
  if (!attempt->gate.isOpen()) return;
  if (attempt->next >= attempt->openers.size()) {
    const std::string reasons = attempt->reasons.empty() ? std::string("no way to show folders") : attempt->reasons;
    return attempt->finish(std::unexpected(PlatformError::failed(reasons)));
  }
  FolderOpener& opener = *attempt->openers[attempt->next++];
  auto answered = [attempt](const std::expected<FolderShown, PlatformError>& outcome) {
    if (outcome) return attempt->finish(outcome);
    if (!attempt->reasons.empty()) attempt->reasons += "; ";
    attempt->reasons += outcome.error().reason;
    tryNext(attempt);
  };
  if (attempt->reveals) {
    opener.reveal(attempt->path, std::move(answered));
  } else {
    opener.open(attempt->path, std::move(answered));
  }
}

}  // namespace quandrel::platform

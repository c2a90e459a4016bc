#pragma once

#include <memory>
#include <vector>

#include "platform/callback_gate.h"
#include "platform/folder_opener.h"
#include "runtime/executor.h"

namespace quandrel::platform {

// The folder opener every Platform hands out: checks the path once
// (`folderRefusal`, `itemRefusal`), then asks its openers in turn, the next
// only after the one before failed, and reports the first success, or the
// last failure with every opener's reason, on `queue`.
//
// Threads: `open` and `reveal` from any thread. The openers may complete on
// any thread (the next one is then asked from there). Destroying the chain
// on `queue` means no completion runs afterwards and no further opener is
// asked.
class FolderOpenerChain final : public FolderOpener {
public:
  FolderOpenerChain(std::vector<std::shared_ptr<FolderOpener>> openers, Executor& queue)
      : openers_(std::move(openers)), gate_(queue) {}
  ~FolderOpenerChain() override { gate_.close(); }
  FolderOpenerChain(const FolderOpenerChain&) = delete;
  FolderOpenerChain& operator=(const FolderOpenerChain&) = delete;

  void open(const std::filesystem::path& folder, Completion done) override;
  void reveal(const std::filesystem::path& item, Completion done) override;

private:
  struct Attempt;
  static void tryNext(const std::shared_ptr<Attempt>& attempt);

  const std::vector<std::shared_ptr<FolderOpener>> openers_;
  const CallbackGate gate_;
};

}  // namespace quandrel::platform

#pragma once

#include <memory>

#include "engine/clipboard/pasteboard_access.h"
#include "engine/clipboard/pasteboard_observation.h"
#include "platform/pasteboard.h"

namespace quandrel {

// The desktop's pasteboard as the clipboard and file features share it:
// the pasteboard, the one lock the engines take it under, and the one
// observer of its changes. Made once by the composition root; each feature
// that uses it holds it.
struct WorkspacePasteboard {
  std::unique_ptr<platform::Pasteboard> board;
  std::unique_ptr<PasteboardAccess> access;
  std::shared_ptr<PasteboardObserver> observer;

  WorkspacePasteboard(std::unique_ptr<platform::Pasteboard> pasteboard, const EngineQueueFactory& makeQueue,
                      MainQueue& main)
      : board(std::move(pasteboard)),
        access(std::make_unique<PasteboardAccess>(*board)),
        observer(PasteboardObserver::make(makeQueue, main)) {}
};

}  // namespace quandrel

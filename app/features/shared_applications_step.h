#pragma once

#include <optional>

#include "engine/wire/workspace_access.h"

namespace quandrel {

// What a peer's new access record means for the applications it shares with
// this device (sharing needs both control and the screen). The feature that
// presents shared applications calls this from its `accessChanged` hook.
enum class SharedApplicationsStep {
  none,
  closeAll,  // close every shared application of the peer
  browse,    // ask the peer again which applications it shares
};

// `previous`: the record the new one replaces, if any; `viewConnected`:
// whether the peer's view lane is connected. Sharing withdrawn closes
// everything; sharing granted again after a record that withheld it, with
// the view lane up, browses; a first record, or anything else, does nothing.
SharedApplicationsStep sharedApplicationsStep(const std::optional<WorkspaceAccess>& previous,
                                              const WorkspaceAccess& current, bool viewConnected);

}  // namespace quandrel

#pragma once

// The closed-lid client's seams (ClosedLidKeepAwake::Link) filled from the
// platform's power helper link, for the one place that builds the engines.

#include <memory>

#include "engine/presence/closed_lid_keep_awake.h"
#include "platform/power_helper_link.h"

namespace quandrel {

// A link that forwards to `helper`, made for the queue the client runs on
// (Platform::createPowerHelperLink with the main queue). The link keeps
// `helper` alive; `supported` is read once, now.
ClosedLidKeepAwake::Link closedLidLink(std::shared_ptr<platform::PowerHelperLink> helper);

// The link where the platform has no power helper link at all: the client's
// status is then `unsupported`, and nothing is ever connected or registered.
ClosedLidKeepAwake::Link unsupportedClosedLidLink();

}  // namespace quandrel

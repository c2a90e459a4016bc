#include "engine/remoteview/remote_view_handoff.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

using Action = RemoteViewHandoffAction;

TEST(RemoteViewHandoff, TheOldViewEndsFirstAndTheNewPeerIsAskedOrTheScreenHidden) {
  const Uuid a = Uuid::random(), b = Uuid::random();
  const struct {
    std::optional<Uuid> previous;
    Uuid next;
    bool canShow;
    std::vector<Action> actions;
  } cases[] = {
      {std::nullopt, b, true, {Action::request(b)}},
      {std::nullopt, b, false, {Action::hide()}},
      {b, b, true, {}},
      {b, b, false, {Action::stop(b), Action::hide()}},
      {a, b, true, {Action::stop(a), Action::request(b)}},
      {a, b, false, {Action::stop(a), Action::hide()}},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoteViewHandoff::actions(c.previous, c.next, c.canShow), c.actions);
}

}  // namespace
}  // namespace quandrel

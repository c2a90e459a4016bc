#include "engine/wire/workspace_access.h"

namespace quandrel {

namespace {
constexpr std::string_view kControl = "control";
constexpr std::string_view kScreen = "screen";
constexpr std::string_view kReceivesClipboard = "receivesClipboard";
constexpr std::string_view kSendsClipboard = "sendsClipboard";
constexpr std::string_view kReceivesFiles = "receivesFiles";
constexpr std::string_view kSendsFiles = "sendsFiles";
}  // namespace

json::Json WorkspaceAccess::toJson() const {
  json::Writer w;
  w.set(kControl, control)
      .set(kScreen, screen)
      .set(kReceivesClipboard, receivesClipboard)
      .set(kSendsClipboard, sendsClipboard)
      .set(kReceivesFiles, receivesFiles)
      .set(kSendsFiles, sendsFiles);
  return w.take();
}

WorkspaceAccess WorkspaceAccess::fromJson(const json::Json& j) {
  json::Reader r(j);
  WorkspaceAccess access(r.required<bool>(kControl), r.required<bool>(kScreen));
  access.receivesClipboard = r.optional<bool>(kReceivesClipboard);
  access.sendsClipboard = r.optional<bool>(kSendsClipboard);
  access.receivesFiles = r.optional<bool>(kReceivesFiles);
  access.sendsFiles = r.optional<bool>(kSendsFiles);
  return access;
}

}  // namespace quandrel

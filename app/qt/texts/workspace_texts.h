#pragma once

#include <string_view>

#include <QString>

#include "app/qt/texts/app_catalogue.h"
#include "app/workspace_alert.h"
#include "app/workspace_texts.h"
#include "runtime/state_file_problem.h"

namespace quandrel {

// The English words of the texts of the kernel's texts: the control lane's status line, connection problems and the settings alerts; and the one alert of the workspace window, from whichever part raised it.

TextKey english(WorkspaceStatus kind);
TextKey english(LaneStatus kind);
TextKey english(SettingsAlert kind);
TextKey english(DesktopNotice kind);
// What is wrong with a state file, as the settings alerts say it.
TextKey english(StateFileProblem problem);
// A settings alert, its file's problem worded.
QString text(const UserText<SettingsAlert>& alert);

// The control lane's status line.
QString text(const ConnectionStatus& status);
// What a peer's row says when its last connection attempt failed.
QString connectionIssueText();
// The workspace window's alert.
QString text(const WorkspaceAlert& alert);

}  // namespace quandrel

#pragma once

#include <QString>
#include <string_view>

#include "app/qt/texts/app_catalogue.h"
#include "app/status/updates_status.h"
#include "engine/wire/workspace_installed_version.h"

namespace quandrel {

// The English words of the texts of software updates.

TextKey english(UpdateStatus kind);

// The same for this computer's own install: the texts that speak of "the
// other computer" speak of this one.
TextKey localEnglish(UpdateStatus kind);
// An installed version as the person reads it: the version when it has
// one, else its build ("Build 77").
QString text(const WorkspaceInstalledVersion& installed);

}  // namespace quandrel

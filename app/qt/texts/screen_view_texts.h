#pragma once

#include <QString>
#include <string_view>

#include "app/qt/texts/app_catalogue.h"
#include "app/status/screen_view_status.h"
#include "engine/video/capture_end.h"

namespace quandrel {

// The English words of the remote screen's texts.

TextKey english(ScreenViewAlert kind);
TextKey english(ScreenViewText kind);
TextKey english(RemoteViewStatus kind);

// The view status line.
QString text(const ScreenViewStatus& status);
// Why a capture of this screen ended, with the system's own reason.
QString text(const CaptureEnd& end);

}  // namespace quandrel

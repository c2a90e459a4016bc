#pragma once

#include <QString>

#include "app/qt/texts/app_catalogue.h"
#include "app/status/arrangement_status.h"
#include "engine/wire/records/device_placement.h"

namespace quandrel {

// The English words of the texts of the arrangement.

TextKey english(ArrangementAlert kind);

// A cell's label: the named cell's ("Above left") or "Position 3, -1".
QString placementText(const DevicePlacement& cell);
// The context menu's item that moves a computer to `cell` ("Move above left").
QString placementMoveText(const DevicePlacement& cell);

}  // namespace quandrel

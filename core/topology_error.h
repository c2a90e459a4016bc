#pragma once

namespace quandrel {

// Why a list of tiles is not a topology; reported for the first bad tile.
enum class TopologyError {
  // Empty id or peer, a size not finite and positive, or a cell outside -10000...10000.
  invalidTile,
  // The id of an earlier tile.
  duplicateID,
  // The column and row of an earlier tile.
  overlappingCell,
};

}  // namespace quandrel

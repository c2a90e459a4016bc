#include "engine/fileio/system_error_mapping.h"

#include <cerrno>

namespace quandrel::fileio {

FileTransferError fileTransferErrorFor(int error) noexcept {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return FileTransferError::insufficientSpace;
    case EEXIST:
      return FileTransferError::destinationExists;
    default:
      return FileTransferError::unavailable;
  }
}

}  // namespace quandrel::fileio

#pragma once

#include "core/file_transfer_error.h"

namespace quandrel::fileio {

// The file-copy error that a failed system call on the destination stands
// for: a full disk or quota (ENOSPC, EDQUOT) is `insufficientSpace`, an item
// already there (EEXIST) is `destinationExists`, anything else `unavailable`.
FileTransferError fileTransferErrorFor(int error) noexcept;

}  // namespace quandrel::fileio

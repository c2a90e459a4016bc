#pragma once

#include <exception>
#include <optional>
#include <string_view>

#include "core/file_transfer_error.h"
#include "engine/paste/file_transfer_text.h"

namespace quandrel {

// The reason words of "fileCancel" and the texts a person reads when a push
// transfer fails. The machine that gives up writes the word of its error; the
// one that receives the cancel reads the word back into an error and shows
// that error's text, so both ends show the same text. Pure; any thread.
struct FileTransferFailure {
  // The word written into "fileCancel": unsafePath, limitExceeded,
  // insufficientSpace, integrity and revoked give their own name; every
  // other error gives "unavailable".
  static std::string_view wordOf(FileTransferError error);
  // The same for a caught error; anything but `Error<FileTransferError>`
  // (or no error) gives "unavailable".
  static std::string_view wordOf(const std::exception_ptr& error);

  // The error a received word stands for, compared exactly: absent and every
  // word but "unsafePath", "limitExceeded", "insufficientSpace", "integrity"
  // and "unavailable" read as `revoked`.
  static FileTransferError fromWord(std::optional<std::string_view> word);

  // The text shown for an error; errors without a text of their own show the
  // "unavailable" text.
  static FileTransferText text(FileTransferError error);
  // The text of a caught error; anything but a transfer error shows the
  // "unavailable" text.
  static FileTransferText text(const std::exception_ptr& error);
};

}  // namespace quandrel

#pragma once

#include <cstdint>
#include <optional>

#include "engine/wire/wire_message.h"

namespace quandrel {

// How a push transfer is offered to a peer, by the file version recorded for it.
enum class FileOfferForm {
  inlineOffer,       // version 1 or nothing recorded: the whole manifest in one "fileOffer"
  upload,            // version 2: "fileManifestStart", its pieces, "fileManifestEnd"
  announcedUpload,   // version 3: "filePreparing" first, then the upload of a streamed manifest
};

// The versions a machine announces in "fileCapabilities", once per new
// connection, and what a receiver records of them. A plain value.
struct FileCapabilities {
  static constexpr std::int64_t kAppVersion = 2;
  static constexpr std::int64_t kFileVersion = 3;
  static constexpr std::int64_t kPasteVersion = 1;
  // The version a peer counts as until it sent a usable record.
  static constexpr std::int64_t kUnannouncedFileVersion = 1;

  std::optional<std::int64_t> appVersion;
  std::optional<std::int64_t> fileVersion;
  std::optional<std::int64_t> filePasteVersion;

  friend bool operator==(const FileCapabilities&, const FileCapabilities&) = default;

  // This program's record: app 2, file 3, paste 1.
  static FileCapabilities current() { return {kAppVersion, kFileVersion, kPasteVersion}; }

  // The file version to record for the sender, once the message's epoch is
  // known to be the connection's: nothing unless `appVersion` is 2 (the record
  // is then ignored); 3 when `fileVersion` is 3; 2 for any other or absent one.
  std::optional<std::int64_t> recordedFileVersion() const;

  // The offer form for a peer of the recorded version (nothing recorded: 1).
  static FileOfferForm offerForm(std::optional<std::int64_t> recordedVersion);
};

}  // namespace quandrel

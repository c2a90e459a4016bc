#include "engine/files/file_capabilities.h"

namespace quandrel {

std::optional<std::int64_t> FileCapabilities::recordedFileVersion() const {
  if (appVersion != kAppVersion) return std::nullopt;
  return fileVersion == kFileVersion ? kFileVersion : 2;
}

FileOfferForm FileCapabilities::offerForm(std::optional<std::int64_t> recordedVersion) {
  switch (recordedVersion.value_or(kUnannouncedFileVersion)) {
    case 3:
      return FileOfferForm::announcedUpload;
    case 2:
      return FileOfferForm::upload;
    default:
      return FileOfferForm::inlineOffer;
  }
}

}  // namespace quandrel

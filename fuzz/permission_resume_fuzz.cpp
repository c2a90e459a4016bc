// fuzz-links: quandrel_permissions quandrel_runtime
// Arbitrary bytes as the value after "--permission-resume". The first byte
// chooses whether the rest is that value itself or JSON that the target
// encodes in Base64 first, so the record checks are reached directly.
// Decoding never throws; an accepted record is valid, has an argument, and
// that argument decodes to an equal record; its frames land inside a screen.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/permissions/permission_setup_resume.h"
#include "runtime/base64.h"

using namespace quandrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteSpan rest(data + 1, size - 1);
  const std::string value = (data[0] & 1) != 0 ? base64Encode(rest) : std::string(rest.begin(), rest.end());
  const std::vector<std::string> arguments{"quandrel", std::string(PermissionSetupResume::kFlag), value};
  const auto record = PermissionSetupResume::decode(arguments);
  if (!record) return 0;
  if (!record->isValid()) std::abort();
  const auto argument = record->argument();
  if (!argument) std::abort();
  const auto again = PermissionSetupResume::decode(
      std::vector<std::string>{"quandrel", std::string(PermissionSetupResume::kFlag), *argument});
  if (!again || !(*again == *record)) std::abort();
  const std::vector<ResumeRect> screens{{0, 0, 1440, 900}, {1440, 0, 1920, 1080}};
  const auto frame = record->visibleFrame(screens);
  if (!frame || frame->width > 1920 || frame->height > 1080) std::abort();
  return 0;
}

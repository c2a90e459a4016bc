// fuzz-links: quandrel_settings quandrel_transport quandrel_wire quandrel_core quandrel_runtime
// Arbitrary bytes as the contents of the workspace preference file and of the
// trusted peer file. Reading may refuse them, but only with the errors the
// stores document; whatever is read must write and read back to an equal value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/settings/state_file.h"
#include "engine/settings/workspace_preferences.h"
#include "engine/transport/device_error.h"
#include "engine/transport/trusted_peer.h"
#include "runtime/error.h"

namespace {

using namespace quandrel;

void preferences(ByteSpan data) {
  WorkspacePreferences value;
  try {
    value = WorkspacePreferences::fromJson(state_file::parse(data, "peers"));
  } catch (const json::DecodeError&) {
    return;
  } catch (const Error<DeviceError>& e) {
    if (e.code() != DeviceError::unsupportedState) std::abort();
    return;
  }
  (void)value.hasValidLocalName();
  for (const auto& [key, peer] : value.peers) {
    (void)peer.hasValidCustomName();
    (void)peer.hasValidSharedApplications();
    (void)peer.usesLowLatencyMode();
    (void)peer.resolvedPlacement();
    if (peer.customName) (void)PeerPreferences::normalizedName(*peer.customName);
  }
  const WorkspacePreferences again = WorkspacePreferences::fromJson(json::parse(json::serialize(value.toJson())));
  if (!(again == value)) std::abort();
}

void peers(ByteSpan data) {
  std::vector<TrustedPeer> list;
  try {
    list = json::decode<std::vector<TrustedPeer>>(state_file::parse(data));
  } catch (const json::DecodeError&) {
    return;
  }
  if (json::decode<std::vector<TrustedPeer>>(json::parse(json::serialize(json::encode(list)))) != list) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteSpan bytes(data, size);
  preferences(bytes);
  peers(bytes);
  return 0;
}

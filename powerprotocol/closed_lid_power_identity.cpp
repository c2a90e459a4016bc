#include "powerprotocol/closed_lid_power_identity.h"

#ifndef QUANDREL_INSTALL_BINDIR
#error "the build supplies QUANDREL_INSTALL_BINDIR"
#endif
#ifndef QUANDREL_INSTALL_LIBEXECDIR
#error "the build supplies QUANDREL_INSTALL_LIBEXECDIR"
#endif

namespace quandrel {

namespace {
constexpr std::string_view kHelperSuffix = ".power";
constexpr std::string_view kClientProgram = "quandrel";
constexpr std::string_view kHelperProgram = "quandrel-power-helper";
constexpr unsigned kRoot = 0;
}  // namespace

bool PeerRequirement::isMetBy(const PeerCredentials& peer) const {
  if ((owner || refusesRoot) && !peer.euid) return false;
  if (owner && *peer.euid != *owner) return false;
  if (refusesRoot && *peer.euid == kRoot) return false;
  if (executable && (peer.executable.empty() || peer.executable != *executable)) return false;
  return true;
}

std::string ClosedLidPowerIdentity::clientIdentifier() {
  return std::string(service.substr(0, service.size() - kHelperSuffix.size()));
}

std::filesystem::path ClosedLidPowerIdentity::installedClient() {
  return std::filesystem::path(QUANDREL_INSTALL_BINDIR) / kClientProgram;
}

std::filesystem::path ClosedLidPowerIdentity::installedHelper() {
  return std::filesystem::path(QUANDREL_INSTALL_LIBEXECDIR) / kHelperProgram;
}

PeerRequirement ClosedLidPowerIdentity::requirement(std::string_view identifier) {
  if (identifier == clientIdentifier()) return {.executable = installedClient(), .refusesRoot = true};
  if (identifier == service) return {.owner = kRoot};
  // An empty path is never a running program's executable.
  return {.executable = std::filesystem::path()};
}

}  // namespace quandrel

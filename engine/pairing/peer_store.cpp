#include "engine/pairing/peer_store.h"

#include <set>

#include "engine/settings/state_file.h"
#include "engine/transport/device_error.h"
#include "runtime/atomic_file.h"
#include "runtime/error.h"
#include "runtime/logger.h"

namespace quandrel {

namespace {

void check(const std::vector<TrustedPeer>& peers) {
  if (peers.size() > PeerStore::kMaximumPeers) fail(DeviceError::unsupportedState);
  std::set<Uuid> ids;
  for (const auto& peer : peers)
    if (!ids.insert(peer.id()).second) fail(DeviceError::unsupportedState);
}

}  // namespace

PeerStore::PeerStore(std::filesystem::path directory) : file_(std::move(directory) / kFileName) {}

std::vector<TrustedPeer> PeerStore::load() const {
  try {
    const auto data = state_file::read(file_);
    if (!data) return {};
    auto peers = json::decode<std::vector<TrustedPeer>>(state_file::parse(*data));
    check(peers);
    return peers;
  } catch (const Error<DeviceError>&) {
    state_file::logger().error("Trusted peers refused: the file breaks a limit and is kept unchanged");
    throw;
  } catch (const json::DecodeError& e) {
    state_file::logger().error("Trusted peers unreadable and kept unchanged: {}", {priv(e.what())});
    throw;
  } catch (const Error<FileError>& e) {
    state_file::logger().error("Trusted peers could not be read: error {}", {pub(static_cast<std::int64_t>(e.code()))});
    throw;
  }
}

void PeerStore::save(const std::vector<TrustedPeer>& peers) const {
  (void)load();
  check(peers);
  state_file::write(file_, json::encode(peers));
}

}  // namespace quandrel

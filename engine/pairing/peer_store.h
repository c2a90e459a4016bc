#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "engine/transport/trusted_peer.h"

namespace quandrel {

// Keeps the list of paired machines in "peers-v1.json" in the state folder: a
// JSON array of TrustedPeer objects in list order. The certificates stored
// here are the only credentials the peer lanes accept. Holds only the file's
// location; used from the main thread, synchronously.
//
// A list that breaks a limit is refused, and a file that cannot be read is
// never overwritten: while it is there every save fails with the reading's
// error, so the broken file stays for the user to inspect.
//
// Errors: Error<DeviceError>(unsupportedState) for a file above 1 MiB, more
// than 64 peers or two peers with the same id; json::DecodeError for text
// that does not decode; Error<FileError> for reading and writing failures
// (the folder is not created here: a missing folder fails the save).
class PeerStore {
public:
  static constexpr std::string_view kFileName = "peers-v1.json";
  static constexpr std::size_t kMaximumPeers = 64;

  // Creates nothing.
  explicit PeerStore(std::filesystem::path directory);

  const std::filesystem::path& file() const { return file_; }

  // The stored list in file order; empty when there is no file (nothing is created).
  std::vector<TrustedPeer> load() const;
  // Reads the file on disk first and fails with that error, writing nothing,
  // when it cannot be read; then checks and writes `peers` as a whole.
  void save(const std::vector<TrustedPeer>& peers) const;

private:
  std::filesystem::path file_;
};

}  // namespace quandrel

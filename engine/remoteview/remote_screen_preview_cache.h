#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "platform/video_picture.h"
#include "runtime/uuid.h"

namespace quandrel {

// The last picture of each peer's screen, kept so that the remote screen
// window can show a still at once while a new live view of that peer starts.
//
// Holds at most `kMaximumEntries` pictures whose costs add up to at most the
// byte limit; when either bound is passed the least recently inserted
// pictures go first (a lookup does not refresh a picture). A picture costs
// the larger of its plane bytes and its rows times their stride. Single
// thread (the main thread); no callbacks.
class RemoteScreenPreviewCache {
public:
  using Picture = std::shared_ptr<const platform::VideoPicture>;

  static constexpr std::size_t kMaximumEntries = 8;
  // The window's limit: 128 MiB.
  static constexpr long long kDefaultByteLimit = 134217728;

  // A negative limit counts as 0, so nothing of non-zero cost is kept.
  explicit RemoteScreenPreviewCache(long long byteLimit);

  // The picture kept for `peer`, or null.
  Picture image(const Uuid& peer) const;
  // Replaces the peer's picture. A null picture or one costing more than the
  // limit leaves the peer without a picture; otherwise it becomes the newest
  // entry and the oldest ones are evicted until both bounds hold again.
  void insert(Picture picture, const Uuid& peer);
  // Forgets the peer's picture.
  void remove(const Uuid& peer);

  std::size_t count() const { return entries_.size(); }
  std::size_t byteLimit() const { return byteLimit_; }

  // What a picture counts against the limit.
  static std::size_t cost(const platform::VideoPicture& picture);

private:
  std::size_t totalCost() const;
  void evictOldest();

  std::size_t byteLimit_;
  std::map<Uuid, Picture> entries_;
  // Oldest insertion first; exactly the keys of `entries_`.
  std::vector<Uuid> order_;
};

}  // namespace quandrel

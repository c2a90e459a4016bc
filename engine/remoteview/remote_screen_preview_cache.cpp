#include "engine/remoteview/remote_screen_preview_cache.h"

#include <algorithm>

namespace quandrel {

RemoteScreenPreviewCache::RemoteScreenPreviewCache(long long byteLimit)
    : byteLimit_(byteLimit < 0 ? 0 : static_cast<std::size_t>(byteLimit)) {}

std::size_t RemoteScreenPreviewCache::cost(const platform::VideoPicture& picture) {
  const std::size_t rows = picture.height > 0 ? static_cast<std::size_t>(picture.height) : 0;
  const std::size_t chromaRows = (rows + 1) / 2;
  const std::size_t data = picture.luma.size() + picture.chroma.size();
  const std::size_t strided = picture.lumaStride * rows + picture.chromaStride * chromaRows;
  return std::max(data, strided);
}

RemoteScreenPreviewCache::Picture RemoteScreenPreviewCache::image(const Uuid& peer) const {
  const auto found = entries_.find(peer);
  return found == entries_.end() ? nullptr : found->second;
}

void RemoteScreenPreviewCache::insert(Picture picture, const Uuid& peer) {
  remove(peer);
  if (picture == nullptr || cost(*picture) > byteLimit_) return;
  entries_[peer] = std::move(picture);
  order_.push_back(peer);
  while (!entries_.empty() && (entries_.size() > kMaximumEntries || totalCost() > byteLimit_)) evictOldest();
}

void RemoteScreenPreviewCache::remove(const Uuid& peer) {
  entries_.erase(peer);
  std::erase(order_, peer);
}

std::size_t RemoteScreenPreviewCache::totalCost() const {
  std::size_t total = 0;
  for (const auto& [peer, picture] : entries_) total += cost(*picture);
  return total;
}

void RemoteScreenPreviewCache::evictOldest() {
  const Uuid oldest = order_.front();
  order_.erase(order_.begin());
  entries_.erase(oldest);
}

}  // namespace quandrel

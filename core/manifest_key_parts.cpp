#include "core/manifest_key_parts.h"

#include <algorithm>

namespace quandrel {

namespace {

// Random hashes spread evenly: a bucket seldom exceeds its share by more than
// a few hundred.
std::size_t bucketRoomFor(std::size_t expected, std::size_t bucketCount) {
  const std::size_t share = expected / bucketCount;
  return expected == 0 ? 0 : share + share / 8 + 16;
}

// Parts of about `partSize` for `count` keys, at least one.
std::size_t partsOfAbout(std::size_t count, std::size_t partSize) {
  return std::max<std::size_t>(1, (count + partSize / 2) / partSize);
}

std::size_t bucketCountFor(std::size_t count, const ManifestKeyParts::Layout& layout) {
  return std::clamp<std::size_t>(layout.bucketCount, 1, partsOfAbout(count, layout.bucketKeys));
}

// The part among `parts` of a key: by the upper bits of its tag, which its
// bucket did not depend on (the table over a part uses the lower bits).
std::size_t partOfKey(std::uint64_t key, std::size_t parts) {
  return static_cast<std::size_t>((key >> 32) * parts >> 32);
}

}  // namespace

ManifestKeyParts::ManifestKeyParts(std::size_t count, std::size_t expected, std::uint64_t* keys, Layout layout)
    : layout_(layout),
      bucketCount_(bucketCountFor(count, layout)),
      room_(bucketRoomFor(expected, bucketCount_)),
      keys_(keys),
      sizes_(bucketCount_, 0) {}

std::size_t ManifestKeyParts::sizeFor(std::size_t count, std::size_t expected, Layout layout) {
  const std::size_t buckets = bucketCountFor(count, layout);
  return buckets * bucketRoomFor(expected, buckets);
}

void ManifestKeyParts::finish() {
  asideStarts_.assign(bucketCount_ + 1, 0);
  for (const auto& [bucket, key] : setAside_) ++asideStarts_[bucket + 1];
  for (std::size_t bucket = 1; bucket <= bucketCount_; ++bucket) asideStarts_[bucket] += asideStarts_[bucket - 1];
  asideKeys_.resize(setAside_.size());
  std::vector<std::size_t> next(asideStarts_.begin(), asideStarts_.end() - 1);
  for (const auto& [bucket, key] : setAside_) asideKeys_[next[bucket]++] = key;
}

std::size_t ManifestKeyParts::partCountFor(std::size_t count, std::size_t partSize) {
  return partsOfAbout(count, partSize);
}

std::size_t ManifestKeyParts::sizeOf(std::size_t bucket) const {
  return sizes_[bucket] + asideStarts_[bucket + 1] - asideStarts_[bucket];
}

void ManifestKeyParts::split(std::size_t bucket, std::size_t parts) {
  const std::span<const std::uint64_t> kept(keys_ + bucket * room_, sizes_[bucket]);
  const std::span<const std::uint64_t> aside(asideKeys_.data() + asideStarts_[bucket],
                                             asideStarts_[bucket + 1] - asideStarts_[bucket]);
  partStarts_.assign(parts + 1, 0);
  if (parts == 1 && aside.empty()) {
    partKeys_ = kept.data();
    partStarts_[1] = kept.size();
    return;
  }
  // A stable counting sort: one pass counts each part's keys, one more
  // writes them in order into `parts` places.
  for (const auto keys : {kept, aside})
    for (const std::uint64_t key : keys) ++partStarts_[partOfKey(key, parts) + 1];
  for (std::size_t part = 1; part <= parts; ++part) partStarts_[part] += partStarts_[part - 1];
  splitKeys_.resize(kept.size() + aside.size());
  nextKeys_.assign(partStarts_.begin(), partStarts_.end() - 1);
  for (const auto keys : {kept, aside})
    for (const std::uint64_t key : keys) splitKeys_[nextKeys_[partOfKey(key, parts)]++] = key;
  partKeys_ = splitKeys_.data();
}

}  // namespace quandrel

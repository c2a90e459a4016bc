#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace quandrel {

// How `ManifestKeyParts` groups keys (tests choose small sizes).
struct ManifestKeyLayout {
  // The most buckets keys are written to as they are added.
  std::size_t bucketCount = 32;
  // Fewer buckets for fewer keys: about this many keys each, at least.
  std::size_t bucketKeys = 3500;
  // A bucket is split into parts of about this many keys only once it holds
  // half as many more: the table validation fills for a part of up to that
  // size (at most 4 MiB) still stays in the processor's outer cache, and
  // splitting costs more than that table's slower probes. So up to about 1.9
  // million entries no bucket is split and every size does the same work per
  // key.
  std::size_t partSize = 40000;
};

// The hashed keys of a manifest's entries (their paths, their ids, or the
// parents to look up) grouped into parts of at most some tens of thousands,
// so that a table over one part stays in the processor's cache while the part
// is checked: a single table over a million entries misses the cache on
// nearly every probe.
//
// Grouping takes two steps, each writing to a bounded number of places at
// once. `add` puts each key, as its entry is judged, into one of at most
// `Layout::bucketCount` buckets by the upper half of its hash; `anyPart` then
// splits a bucket of one and a half times `Layout::partSize` keys or more
// into parts of about that size by the upper bits of the lower half. (Keys
// written straight into parts, whose number grows with the manifest, went to
// so many places at once that a large manifest's writes missed the cache.)
//
// A key is its hash's lower half, its tag, above its entry's index. Keys with
// equal hashes share a part, and so do the keys of a companion set made for
// the same count and layout that `anyPart` splits alongside; within a part
// keys keep the order of their entries. One thread; not copyable.
class ManifestKeyParts {
public:
  using Layout = ManifestKeyLayout;

  // Buckets for the keys of `count` entries, each with room for its share of
  // `expected` keys in `keys`, which holds `sizeFor(count, expected, layout)`
  // keys and outlives this. Keys beyond a bucket's room are set aside and
  // grouped by `finish`.
  ManifestKeyParts(std::size_t count, std::size_t expected, std::uint64_t* keys, Layout layout = {});
  ManifestKeyParts(const ManifestKeyParts&) = delete;
  ManifestKeyParts& operator=(const ManifestKeyParts&) = delete;

  static std::size_t sizeFor(std::size_t count, std::size_t expected, Layout layout = {});

  static std::uint64_t keyOf(std::uint64_t hash, std::uint32_t index) { return hash << 32 | index; }
  static std::uint32_t indexOf(std::uint64_t key) { return static_cast<std::uint32_t>(key); }

  void add(std::uint64_t hash, std::uint32_t index) {
    const std::size_t bucket = static_cast<std::size_t>((hash >> 32) * bucketCount_ >> 32);
    const std::uint64_t key = keyOf(hash, index);
    if (sizes_[bucket] < room_) {
      std::uint64_t* const slot = keys_ + bucket * room_ + sizes_[bucket]++;
      *slot = key;
      // The bucket's next line of keys is far from the others written lately.
      if ((reinterpret_cast<std::uintptr_t>(slot) & 63) == 0) __builtin_prefetch(slot + 8, 1);
    } else {
      setAside_.push_back({bucket, key});
    }
  }

  // Groups the keys set aside by bucket; call once, after the last `add`.
  void finish();

  // Calls `visit(keys)` with the keys of each part in turn, a span valid
  // during the call, up to the first call that gives true; true when one did.
  // After `finish`.
  template <typename Visit>
  bool anyPart(Visit&& visit) {
    for (std::size_t bucket = 0; bucket < bucketCount_; ++bucket) {
      const std::size_t parts = partCountFor(sizeOf(bucket), layout_.partSize);
      split(bucket, parts);
      for (std::size_t part = 0; part < parts; ++part)
        if (visit(keysOf(part))) return true;
    }
    return false;
  }

  // The same, calling `visit(keys, companionKeys)` with the keys of
  // `companion` (made for the same count and layout, and finished) that share
  // the part.
  template <typename Visit>
  bool anyPart(ManifestKeyParts& companion, Visit&& visit) {
    for (std::size_t bucket = 0; bucket < bucketCount_; ++bucket) {
      const std::size_t parts = partCountFor(sizeOf(bucket), layout_.partSize);
      split(bucket, parts);
      companion.split(bucket, parts);
      for (std::size_t part = 0; part < parts; ++part)
        if (visit(keysOf(part), companion.keysOf(part))) return true;
    }
    return false;
  }

private:
  static std::size_t partCountFor(std::size_t count, std::size_t partSize);
  std::size_t sizeOf(std::size_t bucket) const;
  // Groups the keys of `bucket` into `parts` parts, for `keysOf`.
  void split(std::size_t bucket, std::size_t parts);
  std::span<const std::uint64_t> keysOf(std::size_t part) const {
    return {partKeys_ + partStarts_[part], partKeys_ + partStarts_[part + 1]};
  }

  Layout layout_;
  std::size_t bucketCount_;
  std::size_t room_;     // keys per bucket in `keys_`
  std::uint64_t* keys_;  // bucket b from b * room_, sizes_[b] keys
  std::vector<std::size_t> sizes_;
  std::vector<std::pair<std::size_t, std::uint64_t>> setAside_;  // beyond room, in order
  std::vector<std::uint64_t> asideKeys_;                         // the same, grouped by bucket
  std::vector<std::size_t> asideStarts_;                         // bucket b's from asideStarts_[b]
  // The bucket split last: part p's keys from partKeys_ + partStarts_[p].
  const std::uint64_t* partKeys_ = nullptr;
  std::vector<std::size_t> partStarts_;
  std::vector<std::uint64_t> splitKeys_;
  std::vector<std::size_t> nextKeys_;  // where `split` writes each part's next key
};

}  // namespace quandrel

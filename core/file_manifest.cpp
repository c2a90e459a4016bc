#include "core/file_manifest.h"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "core/ascii_text.h"
#include "runtime/error.h"
#include "runtime/large_table.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

constexpr std::string_view kVersion = "version";
constexpr std::string_view kFileManifestId = "id";
constexpr std::string_view kEntries = "entries";

using Kind = TransferEntry::Kind;

[[noreturn]] void invalid() { fail(FileTransferError::invalidManifest); }

bool safeComponent(const std::string& component) {
  if (component.empty() || component == "." || component == ".." ||
      component.size() > FileManifest::maximumComponentBytes)
    return false;
  bool ascii = true;
  for (char c : component) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F) return false;
    ascii = ascii && byte < 0x80;
  }
  return ascii || (isValidUtf8(component) && !containsControlCharacter(component));
}

bool safePath(const std::vector<std::string>& path) {
  if (path.empty() || path.size() > FileManifest::maximumComponents) return false;
  std::size_t joined = path.size() - 1;  // the separators
  for (const auto& component : path) {
    if (!safeComponent(component)) return false;
    joined += component.size();
  }
  return joined <= FileManifest::maximumPathBytes;
}

void checkFields(const TransferEntry& entry, std::int64_t version) {
  if (entry.permissions && *entry.permissions > FileManifest::maximumPermissions) invalid();
  switch (entry.kind) {
    case Kind::symbolicLink: {
      if (version < 2 || entry.size != 0 || entry.permissions || entry.sha256 || !entry.linkTarget) invalid();
      const std::string& target = *entry.linkTarget;
      if (target.empty() || target.size() > FileManifest::maximumLinkTargetBytes ||
          target.find('\0') != std::string::npos)
        invalid();
      break;
    }
    case Kind::directory:
      if (entry.linkTarget || entry.size != 0 || entry.sha256) invalid();
      break;
    case Kind::file:
      if (entry.linkTarget) invalid();
      if (entry.sha256 ? !FileManifest::validDigest(*entry.sha256) : version != 3) invalid();
      break;
  }
}

// SipHash-2-4 under a random key chosen per validation. Ids and path names
// come from the peer; with a fixed, public hash it could pick thousands that
// collide and turn the tables' linear work quadratic (seconds per manifest).
class KeyedHash {
public:
  KeyedHash() {
    const auto a = Uuid::random().bytes();
    const auto b = Uuid::random().bytes();
    k0_ = load(a.data(), 8) ^ load(b.data() + 8, 8);
    k1_ = load(a.data() + 8, 8) ^ load(b.data(), 8);
  }

  std::uint64_t operator()(std::string_view text) const {
    return hash(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  std::uint64_t operator()(const Uuid& id) const { return hash(id.bytes().data(), id.bytes().size()); }

private:
  // Up to eight bytes as a little-endian word.
  static std::uint64_t load(const std::uint8_t* p, std::size_t n) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < n; ++i) word |= std::uint64_t{p[i]} << (8 * i);
    return word;
  }

  std::uint64_t hash(const std::uint8_t* data, std::size_t size) const {
    std::uint64_t v0 = k0_ ^ 0x736f6d6570736575ULL;
    std::uint64_t v1 = k1_ ^ 0x646f72616e646f6dULL;
    std::uint64_t v2 = k0_ ^ 0x6c7967656e657261ULL;
    std::uint64_t v3 = k1_ ^ 0x7465646279746573ULL;
    const auto round = [&] {
      v0 += v1, v1 = std::rotl(v1, 13), v1 ^= v0, v0 = std::rotl(v0, 32);
      v2 += v3, v3 = std::rotl(v3, 16), v3 ^= v2;
      v0 += v3, v3 = std::rotl(v3, 21), v3 ^= v0;
      v2 += v1, v1 = std::rotl(v1, 17), v1 ^= v2, v2 = std::rotl(v2, 32);
    };
    const auto absorb = [&](std::uint64_t m) {
      v3 ^= m;
      round();
      round();
      v0 ^= m;
    };
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) absorb(load(data + i, 8));
    absorb(load(data + i, size - i) | (std::uint64_t{size & 0xFF} << 56));
    v2 ^= 0xFF;
    for (int r = 0; r < 4; ++r) round();
    return v0 ^ v1 ^ v2 ^ v3;
  }

  std::uint64_t k0_ = 0;
  std::uint64_t k1_ = 0;
};

// An open-addressing table of entry indices for one part of a manifest (see
// `ManifestKeyParts`). Hashing and comparison go through the caller, which
// owns the keys. Each slot keeps 32 bits of its key's hash beside the index,
// so a probe compares keys, which are far apart in memory, only when those
// bits agree.
class ManifestPartTable {
public:
  // Empties the table and makes room for `count` indices.
  void reset(std::size_t count) {
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(16, count * 2));
    if (slots_.size() < size)
      slots_.assign(size, kEmpty);
    else
      std::fill(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(size), kEmpty);
    mask_ = size - 1;
  }

  // The index of an entry already present whose key `equal` accepts; otherwise
  // inserts `index` and gives nothing.
  template <typename Equal>
  std::optional<std::uint32_t> findOrInsert(std::uint64_t hash, std::uint32_t index, Equal&& equal) {
    const std::uint64_t tag = hash >> 32;
    for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
      const std::uint64_t stored = slots_[slot];
      if (stored == kEmpty) {
        slots_[slot] = tag << 32 | index;
        return std::nullopt;
      }
      if (stored >> 32 == tag && equal(indexOf(stored))) return indexOf(stored);
    }
  }

  template <typename Equal>
  std::optional<std::uint32_t> find(std::uint64_t hash, Equal&& equal) const {
    const std::uint64_t tag = hash >> 32;
    for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
      const std::uint64_t stored = slots_[slot];
      if (stored == kEmpty) return std::nullopt;
      if (stored >> 32 == tag && equal(indexOf(stored))) return indexOf(stored);
    }
  }

private:
  // Indices stay below the maximum of uint32, so no stored slot equals it.
  static constexpr std::uint64_t kEmpty = std::numeric_limits<std::uint64_t>::max();
  static std::uint32_t indexOf(std::uint64_t stored) { return static_cast<std::uint32_t>(stored); }
  std::vector<std::uint64_t> slots_;
  std::size_t mask_ = 0;
};

// A key's hash and the index of the entry it belongs to.
struct ManifestHashedIndex {
  std::uint64_t hash;
  std::uint32_t index;
};

// Hashed keys grouped by the top bits of their hash into parts of a few
// thousand, so that one part's table stays in the processor's cache while it
// is checked. A single table over a million entries misses the cache on
// nearly every probe, and validation grew faster than the manifest did.
// Keys that are equal have equal hashes and so share a part; within a part
// the keys keep the order of their entries.
class ManifestKeyParts {
public:
  // Groups into `grouped` the keys of up to `count` entries, in parts of
  // about `kPartSize`; `grouped` has room for `count` and outlives this.
  ManifestKeyParts(std::size_t count, ManifestHashedIndex* grouped)
      : partBits_(
            static_cast<unsigned>(std::bit_width(std::bit_ceil(std::max<std::size_t>(1, count / kPartSize)) - 1))),
        starts_((std::size_t{1} << partBits_) + 1),
        grouped_(grouped) {}

  // Groups `hashes`, the keys' hashes of entries 0, 1, ..., replacing the
  // keys grouped before.
  void group(std::span<const std::uint64_t> hashes) {
    std::fill(starts_.begin(), starts_.end(), 0);
    for (const std::uint64_t hash : hashes) ++starts_[partOf(hash) + 1];
    for (std::size_t part = 1; part < starts_.size(); ++part) starts_[part] += starts_[part - 1];
    std::vector<std::size_t> next(starts_.begin(), starts_.end() - 1);
    for (std::uint32_t index = 0; index < hashes.size(); ++index)
      grouped_[next[partOf(hashes[index])]++] = {hashes[index], index};
  }

  std::size_t partCount() const { return starts_.size() - 1; }
  std::span<const ManifestHashedIndex> part(std::size_t part) const {
    return {grouped_ + starts_[part], starts_[part + 1] - starts_[part]};
  }
  std::size_t partOf(std::uint64_t hash) const { return partBits_ == 0 ? 0 : hash >> (64 - partBits_); }

  // True when some key's `equal` accepts an earlier key of its part, using
  // `table` for the check.
  template <typename Equal>
  bool anyRepeated(ManifestPartTable& table, Equal&& equal) const {
    for (std::size_t p = 0; p < partCount(); ++p) {
      table.reset(part(p).size());
      for (const ManifestHashedIndex& key : part(p))
        if (table.findOrInsert(key.hash, key.index, [&](std::uint32_t other) { return equal(other, key.index); }))
          return true;
    }
    return false;
  }

private:
  static constexpr std::size_t kPartSize = 4096;
  unsigned partBits_;
  std::vector<std::size_t> starts_;  // part p is [starts_[p], starts_[p + 1])
  ManifestHashedIndex* grouped_;
};

// Starts reading the memory an entry's names and digest are in: a large
// manifest's strings lie far apart, and waiting for each in turn cost more
// than judging them.
// Two steps: the list of an entry's names far ahead, the names themselves
// (found through that list) nearer, sixteen entries ahead: about the time
// memory takes to answer at the pace entries are judged.
constexpr std::uint32_t kEntryLookahead = 16;
void prefetchEntry(const std::vector<TransferEntry>& entries, std::uint32_t index) {
  if (index + 2 * kEntryLookahead < entries.size())
    __builtin_prefetch(entries[index + 2 * kEntryLookahead].path.data());
  if (index + kEntryLookahead >= entries.size()) return;
  const TransferEntry& entry = entries[index + kEntryLookahead];
  for (const std::string& component : entry.path) __builtin_prefetch(component.data());
  if (entry.sha256) __builtin_prefetch(entry.sha256->data());
}

// The failure of an entry's own fields or of the running byte total, if any;
// adds a file's size to `total`.
std::optional<FileTransferError> entryFailure(const TransferEntry& entry, std::int64_t version, std::uint64_t& total,
                                              std::uint64_t maxBytes) {
  try {
    checkFields(entry, version);
  } catch (const Error<FileTransferError>& e) {
    return e.code();
  }
  if (entry.kind == Kind::file) {
    if (entry.size > std::numeric_limits<std::uint64_t>::max() - total) return FileTransferError::limitExceeded;
    total += entry.size;
    if (total > maxBytes) return FileTransferError::limitExceeded;
  }
  return std::nullopt;
}

}  // namespace

FileManifest::FileManifest(std::int64_t version, Uuid id, std::vector<TransferEntry> entries)
    : version(version), id(id), entries(std::move(entries)) {}

FileManifest::FileManifest(Uuid id, std::vector<TransferEntry> entries, bool streamed)
    : id(id), entries(std::move(entries)) {
  const bool hasLink = std::any_of(this->entries.begin(), this->entries.end(),
                                   [](const TransferEntry& e) { return e.kind == Kind::symbolicLink; });
  version = streamed ? 3 : hasLink ? 2 : 1;
}

std::size_t FileManifest::pathKey(const std::vector<std::string>& path, std::string& key) {
  const std::size_t start = key.size();
  std::size_t parentLength = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) {
      parentLength = key.size() - start;
      key.push_back('/');
    }
    const std::string& component = path[i];
    if (isAscii(component)) {
      // ASCII is its own composed form, and full folding maps only A-Z in it.
      const std::size_t begin = key.size();
      key += component;
      for (std::size_t j = begin; j < key.size(); ++j)
        if (key[j] >= 'A' && key[j] <= 'Z') key[j] = static_cast<char>(key[j] - 'A' + 'a');
    } else {
      // Components reach here only after the UTF-8 check, so both steps give a value.
      key += caseFold(nfc(component).value_or(component)).value_or(component);
    }
  }
  return parentLength;
}

std::uint64_t FileManifest::validate(std::int64_t maxEntries, std::uint64_t maxBytes) const {
  if (version < 1 || version > 3 || entries.empty()) invalid();
  if (maxEntries < 0 || entries.size() > static_cast<std::uint64_t>(maxEntries))
    fail(FileTransferError::limitExceeded);
  // Entry indices must fit the tables; far beyond any limit a caller passes.
  if (entries.size() >= std::numeric_limits<std::uint32_t>::max()) fail(FileTransferError::limitExceeded);

  // Validation goes in two steps. First each entry in order is judged on its
  // own and its keys are hashed, up to the first entry that fails; then the
  // hashed keys are checked for repeats, part by part (see
  // `ManifestKeyParts`). A repeat among the entries before the first failure
  // is the earlier failure; so is a repeat of the failing entry itself,
  // unless its path is unsafe (then it has no key). The tables hold indices
  // and hash bits only: an entry's key is made again in the rare case that
  // another key's bits agree with it.
  const KeyedHash hashKey;
  // The hashes of entry i's path and id, for the entries hashed, and room to
  // group either: one allocation, so that from a few ten thousand entries on
  // it is backed by large pages and not faulted in page by page.
  const std::size_t count = entries.size();
  const auto memory = LargeTableMemory::allocate(count * (2 * sizeof(std::uint64_t) + sizeof(ManifestHashedIndex)));
  auto* const pathHashes = static_cast<std::uint64_t*>(memory.get());
  auto* const idHashes = pathHashes + count;
  auto* const grouped = reinterpret_cast<ManifestHashedIndex*>(idHashes + count);
  std::uint32_t hashed = 0;
  std::string key;
  std::string otherKey;
  // The entries whose parent differs from the one before: listings go folder
  // by folder, so only those need their parent looked up.
  std::vector<ManifestHashedIndex> parentChecks;
  std::string previousParent;
  bool previousHadParent = false;
  std::optional<FileTransferError> failure;
  std::uint64_t total = 0;
  for (std::uint32_t index = 0; index < entries.size() && !failure; ++index) {
    const TransferEntry& entry = entries[index];
    prefetchEntry(entries, index);
    if (!safePath(entry.path)) {
      failure = FileTransferError::unsafePath;
      break;
    }
    key.clear();
    const std::size_t parentLength = pathKey(entry.path, key);
    pathHashes[index] = hashKey(key);
    idHashes[index] = hashKey(entry.id);
    hashed = index + 1;
    const bool hasParent = entry.path.size() >= 2;
    const std::string_view parent = std::string_view(key).substr(0, parentLength);
    if (hasParent && !(previousHadParent && parent == previousParent)) parentChecks.push_back({hashKey(parent), index});
    previousHadParent = hasParent;
    previousParent.assign(parent);
    failure = entryFailure(entry, version, total, maxBytes);
  }

  ManifestKeyParts parts(count, grouped);
  ManifestPartTable table;
  parts.group({idHashes, hashed});
  if (parts.anyRepeated(table, [&](std::uint32_t a, std::uint32_t b) { return entries[a].id == entries[b].id; }))
    invalid();
  const auto samePath = [&](std::uint32_t a, std::uint32_t b) {
    key.clear();
    otherKey.clear();
    pathKey(entries[a].path, key);
    pathKey(entries[b].path, otherKey);
    return key == otherKey;
  };
  parts.group({pathHashes, hashed});
  if (parts.anyRepeated(table, samePath)) invalid();
  if (failure) fail(*failure);

  // Every ancestor of every entry must be listed as a directory. Checking each
  // entry's parent suffices: the parent is then an entry itself, whose own
  // parent is checked in turn. (Composition and folding never produce "/", so
  // a key has the same components as its path and a parent key names the parent.)
  std::vector<std::vector<ManifestHashedIndex>> checksByPart(parts.partCount());
  for (const ManifestHashedIndex& check : parentChecks) checksByPart[parts.partOf(check.hash)].push_back(check);
  std::string parentKey;
  for (std::size_t part = 0; part < parts.partCount(); ++part) {
    if (checksByPart[part].empty()) continue;
    table.reset(parts.part(part).size());
    for (const ManifestHashedIndex& path : parts.part(part))
      table.findOrInsert(path.hash, path.index, [](std::uint32_t) { return false; });
    for (const ManifestHashedIndex& check : checksByPart[part]) {
      parentKey.clear();
      parentKey.resize(pathKey(entries[check.index].path, parentKey));
      const auto found = table.find(check.hash, [&](std::uint32_t other) {
        otherKey.clear();
        pathKey(entries[other].path, otherKey);
        return otherKey == parentKey;
      });
      if (!found || entries[*found].kind != Kind::directory) invalid();
    }
  }
  return total;
}

std::vector<TransferEntry> FileManifest::roots() const {
  std::vector<TransferEntry> result;
  for (const auto& entry : entries)
    if (entry.path.size() == 1) result.push_back(entry);
  return result;
}

bool FileManifest::validDigest(std::string_view digest) {
  return digest.size() == 64 &&
         std::all_of(digest.begin(), digest.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

json::Json FileManifest::toJson() const {
  return json::Writer().set(kVersion, version).set(kFileManifestId, id).set(kEntries, entries).take();
}

FileManifest FileManifest::fromJson(const json::Json& j) {
  json::Reader r(j);
  return FileManifest(r.required<std::int64_t>(kVersion), r.required<Uuid>(kFileManifestId),
                      r.required<std::vector<TransferEntry>>(kEntries));
}

}  // namespace quandrel

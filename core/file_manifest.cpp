#include "core/file_manifest.h"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <limits>
#include <optional>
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
[[noreturn]] void unsafe() { fail(FileTransferError::unsafePath); }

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

// An open-addressing table of entry indices for validation: one allocation
// for any number of entries (a hash-node table would allocate per entry).
// Hashing and comparison go through the caller, which owns the keys. Each
// slot keeps 32 bits of its key's hash beside the index, so a probe compares
// a key only when those bits agree: with a million entries the keys are far
// apart in memory, and reading one for every occupied slot on the way made
// validation several times slower than linear.
class IndexTable {
public:
  explicit IndexTable(std::size_t count) : slots_(std::bit_ceil(std::max<std::size_t>(16, count * 2)), kEmpty) {}

  // The index of an entry already present whose key `equal` accepts; otherwise
  // inserts `index` and gives nothing.
  template <typename Equal>
  std::optional<std::uint32_t> findOrInsert(std::uint64_t hash, std::uint32_t index, Equal&& equal) {
    const std::uint64_t tag = hash >> 32;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const std::uint64_t stored = slots_[slot];
      if (stored == kEmpty) {
        slots_[slot] = tag << 32 | index;
        return std::nullopt;
      }
      if (stored >> 32 == tag && equal(indexOf(stored))) return indexOf(stored);
    }
  }

  // Starts reading the slot where a probe for `hash` begins.
  void prefetch(std::uint64_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }

  template <typename Equal>
  std::optional<std::uint32_t> find(std::uint64_t hash, Equal&& equal) const {
    const std::uint64_t tag = hash >> 32;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const std::uint64_t stored = slots_[slot];
      if (stored == kEmpty) return std::nullopt;
      if (stored >> 32 == tag && equal(indexOf(stored))) return indexOf(stored);
    }
  }

private:
  // Indices stay below the maximum of uint32, so no stored slot equals it.
  static constexpr std::uint64_t kEmpty = std::numeric_limits<std::uint64_t>::max();
  static std::uint32_t indexOf(std::uint64_t stored) { return static_cast<std::uint32_t>(stored); }
  LargeTable<std::uint64_t> slots_;
};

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

  // The tables hold indices and hash bits only: an entry's key is made again
  // in the rare case that another key's bits agree with it. Keeping every key
  // would cost a large fresh allocation per manifest, and with a million
  // entries touching that memory cost more than the checks themselves.
  const KeyedHash hashKey;
  IndexTable paths(entries.size());
  IndexTable ids(entries.size());
  std::string key;
  std::string otherKey;
  const auto sameKey = [&](std::uint32_t a, std::uint32_t b) {
    key.clear();
    otherKey.clear();
    pathKey(entries[a].path, key);
    pathKey(entries[b].path, otherKey);
    return key == otherKey;
  };
  // The entries whose parent differs from the one before: listings go folder
  // by folder, so only those need their parent looked up below.
  struct ParentCheck {
    std::uint32_t index;
    std::uint64_t hash;
  };
  std::vector<ParentCheck> parentChecks;
  std::string previousParent;
  bool previousHadParent = false;

  // Entries go in batches: their keys are hashed and their slots fetched
  // first, so that with large tables the memory reads overlap instead of
  // waiting one by one. The checks still run, and fail, in the entries' order.
  struct Hashed {
    std::uint64_t path;
    std::uint64_t id;
  };
  constexpr std::uint32_t kBatch = 32;
  std::array<Hashed, kBatch> batch;
  std::uint64_t total = 0;
  for (std::uint32_t first = 0; first < entries.size();) {
    std::uint32_t end = first;
    for (; end < entries.size() && end - first < kBatch && safePath(entries[end].path); ++end) {
      const TransferEntry& entry = entries[end];
      key.clear();
      const std::size_t parentLength = pathKey(entry.path, key);
      batch[end - first] = {hashKey(key), hashKey(entry.id)};
      paths.prefetch(batch[end - first].path);
      ids.prefetch(batch[end - first].id);
      const bool hasParent = entry.path.size() >= 2;
      const std::string_view parent = std::string_view(key).substr(0, parentLength);
      if (hasParent && !(previousHadParent && parent == previousParent)) parentChecks.push_back({end, hashKey(parent)});
      previousHadParent = hasParent;
      previousParent.assign(parent);
    }
    for (std::uint32_t index = first; index < end; ++index) {
      const TransferEntry& entry = entries[index];
      const Hashed& hashed = batch[index - first];
      if (paths.findOrInsert(hashed.path, index, [&](std::uint32_t other) { return sameKey(other, index); })) invalid();
      if (ids.findOrInsert(hashed.id, index, [&](std::uint32_t other) { return entries[other].id == entry.id; }))
        invalid();
      checkFields(entry, version);
      if (entry.kind == Kind::file) {
        if (entry.size > std::numeric_limits<std::uint64_t>::max() - total) fail(FileTransferError::limitExceeded);
        total += entry.size;
        if (total > maxBytes) fail(FileTransferError::limitExceeded);
      }
    }
    if (end < entries.size() && end - first < kBatch) unsafe();  // entry `end` has an unsafe path
    first = end;
  }

  // Every ancestor of every entry must be listed as a directory. Checking each
  // entry's parent suffices: the parent is then an entry itself, whose own
  // parent is checked in turn. (Composition and folding never produce "/", so
  // a key has the same components as its path and a parent key names the parent.)
  for (const ParentCheck& check : parentChecks) {
    std::string parentKey;
    parentKey.resize(pathKey(entries[check.index].path, parentKey));
    const auto parent = paths.find(check.hash, [&](std::uint32_t other) {
      otherKey.clear();
      pathKey(entries[other].path, otherKey);
      return otherKey == parentKey;
    });
    if (!parent || entries[*parent].kind != Kind::directory) invalid();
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

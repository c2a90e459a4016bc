#include "core/file_manifest.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include "core/ascii_text.h"
#include "runtime/error.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

constexpr std::string_view kVersion = "version";
constexpr std::string_view kFileManifestId = "id";
constexpr std::string_view kEntries = "entries";

using Kind = TransferEntry::Kind;

[[noreturn]] void invalid() { fail(FileTransferError::invalidManifest); }
[[noreturn]] void unsafe() { fail(FileTransferError::unsafePath); }

void checkComponent(const std::string& component) {
  if (component.empty() || component == "." || component == ".." ||
      component.size() > FileManifest::maximumComponentBytes)
    unsafe();
  bool ascii = true;
  for (char c : component) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F) unsafe();
    ascii = ascii && byte < 0x80;
  }
  if (!ascii && (!isValidUtf8(component) || containsControlCharacter(component))) unsafe();
}

void checkPath(const std::vector<std::string>& path) {
  if (path.empty() || path.size() > FileManifest::maximumComponents) unsafe();
  std::size_t joined = path.size() - 1;  // the separators
  for (const auto& component : path) {
    checkComponent(component);
    joined += component.size();
  }
  if (joined > FileManifest::maximumPathBytes) unsafe();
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
// Hashing and comparison go through the caller, which owns the keys.
class IndexTable {
public:
  explicit IndexTable(std::size_t count) : slots_(std::bit_ceil(std::max<std::size_t>(16, count * 2)), kEmpty) {}

  // The index of an entry already present whose key `equal` accepts; otherwise
  // inserts `index` and gives nothing.
  template <typename Equal>
  std::optional<std::uint32_t> findOrInsert(std::size_t hash, std::uint32_t index, Equal&& equal) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      if (slots_[slot] == kEmpty) {
        slots_[slot] = index;
        return std::nullopt;
      }
      if (equal(slots_[slot])) return slots_[slot];
    }
  }

  template <typename Equal>
  std::optional<std::uint32_t> find(std::size_t hash, Equal&& equal) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      if (slots_[slot] == kEmpty) return std::nullopt;
      if (equal(slots_[slot])) return slots_[slot];
    }
  }

private:
  static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> slots_;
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

  // All path keys live in one buffer; an entry's key is a range of it.
  struct Key {
    std::size_t offset;
    std::size_t length;
    std::size_t parentLength;
  };
  std::string keyBuffer;
  keyBuffer.reserve(entries.size() * 48);  // a typical key length; the buffer grows as needed
  std::vector<Key> keys;
  keys.reserve(entries.size());
  const auto keyOf = [&](std::uint32_t index) {
    return std::string_view(keyBuffer).substr(keys[index].offset, keys[index].length);
  };
  const KeyedHash hashKey;
  IndexTable paths(entries.size());
  IndexTable ids(entries.size());

  std::uint64_t total = 0;
  for (std::uint32_t index = 0; index < entries.size(); ++index) {
    const TransferEntry& entry = entries[index];
    checkPath(entry.path);
    const std::size_t offset = keyBuffer.size();
    const std::size_t parentLength = pathKey(entry.path, keyBuffer);
    keys.push_back({offset, keyBuffer.size() - offset, parentLength});
    const std::string_view key = keyOf(index);
    if (paths.findOrInsert(hashKey(key), index, [&](std::uint32_t other) { return keyOf(other) == key; }))
      invalid();
    if (ids.findOrInsert(hashKey(entry.id), index,
                         [&](std::uint32_t other) { return entries[other].id == entry.id; }))
      invalid();
    checkFields(entry, version);
    if (entry.kind == Kind::file) {
      if (entry.size > std::numeric_limits<std::uint64_t>::max() - total) fail(FileTransferError::limitExceeded);
      total += entry.size;
      if (total > maxBytes) fail(FileTransferError::limitExceeded);
    }
  }

  // Every ancestor of every entry must be listed as a directory. Checking each
  // entry's parent suffices: the parent is then an entry itself, whose own
  // parent is checked in turn. (Composition and folding never produce "/", so
  // a key has the same components as its path and a parent key names the parent.)
  for (std::uint32_t index = 0; index < entries.size(); ++index) {
    if (entries[index].path.size() < 2) continue;
    const std::string_view parentKey = keyOf(index).substr(0, keys[index].parentLength);
    const auto parent = paths.find(hashKey(parentKey), [&](std::uint32_t other) { return keyOf(other) == parentKey; });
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

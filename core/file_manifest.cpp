#include "core/file_manifest.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "core/manifest_key_parts.h"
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

// Names are judged and lower-cased eight bytes at a time, as words.
constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr std::uint64_t kTopBits = 0x8080808080808080ULL;

// Up to eight bytes from `p` as a word; bytes beyond `size` are 'a', which
// every check passes and lower-casing keeps.
std::uint64_t nameWord(const char* p, std::size_t size) {
  std::uint64_t word = kEveryByte * 'a';
  if (size >= 8) {
    std::memcpy(&word, p, 8);
  } else {
    for (std::size_t i = 0; i < size; ++i)
      word = (word & ~(std::uint64_t{0xFF} << 8 * i)) | std::uint64_t{static_cast<std::uint8_t>(p[i])} << 8 * i;
  }
  return word;
}

// Stores the first `size` bytes of `word` (of at most eight) at `p`.
void storeNameWord(char* p, std::uint64_t word, std::size_t size) {
  if (size >= 8) {
    std::memcpy(p, &word, 8);
  } else {
    for (std::size_t i = 0; i < size; ++i) p[i] = static_cast<char>(word >> 8 * i);
  }
}

// A top bit set in some byte when any byte of `word` is zero.
constexpr std::uint64_t anyZeroByte(std::uint64_t word) { return (word - kEveryByte) & ~word & kTopBits; }

// A top bit set in some byte when any byte of `word` is one a name may not
// hold: "/", "\", ":", a control character below 0x20, or DEL.
constexpr std::uint64_t refusedBytes(std::uint64_t word) {
  const std::uint64_t below20 = (word - kEveryByte * 0x20) & ~word & kTopBits;
  return below20 | anyZeroByte(word ^ (kEveryByte * '/')) | anyZeroByte(word ^ (kEveryByte * '\\')) |
         anyZeroByte(word ^ (kEveryByte * ':')) | anyZeroByte(word ^ (kEveryByte * 0x7F));
}

// `word`, all of whose bytes are ASCII, with A-Z lower-cased.
constexpr std::uint64_t lowerAsciiWord(std::uint64_t word) {
  const std::uint64_t fromA = word + kEveryByte * (0x80 - 'A');      // top bit set from 'A' on
  const std::uint64_t pastZ = word + kEveryByte * (0x80 - 'Z' - 1);  // top bit set past 'Z'
  return word | ((fromA & ~pastZ & kTopBits) >> 2);                  // 0x20 added to A-Z
}

bool safeComponent(const std::string& component) {
  if (component.empty() || component == "." || component == ".." ||
      component.size() > FileManifest::maximumComponentBytes)
    return false;
  std::uint64_t refused = 0;
  std::uint64_t bits = 0;  // every byte's bits: ASCII when no top bit is set
  for (std::size_t i = 0; i < component.size(); i += 8) {
    const std::uint64_t word = nameWord(component.data() + i, component.size() - i);
    refused |= refusedBytes(word);
    bits |= word;
  }
  if (refused != 0) return false;
  return (bits & kTopBits) == 0 || (isValidUtf8(component) && !containsControlCharacter(component));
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

// An open-addressing table of entry indices for one part of a manifest's
// keys (see `ManifestKeyParts`). Hashing and comparison go through the
// caller, which owns the keys. Each slot holds a key: its tag (32 bits of its
// hash) beside its entry's index, so a probe compares keys, which are far
// apart in memory, only when the tags agree.
class ManifestPartTable {
public:
  // Fills the table with `keys`; true when some key's `equal(earlier, index)`
  // accepts an earlier key's index, given the key's own.
  template <typename Equal>
  bool fillFindingRepeat(std::span<const std::uint64_t> keys, Equal&& equal) {
    reset(keys.size());
    return std::any_of(keys.begin(), keys.end(), [&](std::uint64_t key) {
      const std::uint32_t index = ManifestKeyParts::indexOf(key);
      return findOrInsert(key, [&](std::uint32_t other) { return equal(other, index); }).has_value();
    });
  }

  // The index of an entry present whose key `equal` accepts, for a key with
  // the tag of `key`.
  template <typename Equal>
  std::optional<std::uint32_t> find(std::uint64_t key, Equal&& equal) const {
    for (std::size_t slot = homeOf(key);; slot = (slot + 1) & mask_) {
      const std::uint64_t stored = slots_[slot];
      if (stored == kEmpty) return std::nullopt;
      if (sameTag(stored, key) && equal(ManifestKeyParts::indexOf(stored))) return ManifestKeyParts::indexOf(stored);
    }
  }

private:
  // Indices stay below the maximum of uint32, so no stored slot equals it.
  static constexpr std::uint64_t kEmpty = std::numeric_limits<std::uint64_t>::max();
  static bool sameTag(std::uint64_t a, std::uint64_t b) { return (a ^ b) >> 32 == 0; }
  // The tag's lower bits: its upper bits chose the part.
  std::size_t homeOf(std::uint64_t key) const { return (key >> 32) & mask_; }

  // Empties the table and makes room for `count` keys. The table is kept
  // about an eighth full: a fuller one, with its longer and less predictable
  // probes, made filling the tables take twice as long. (A part's table, of
  // 256 KiB for the largest manifest a receiver admits and of at most a few
  // MiB for larger ones, still stays in the processor's cache.)
  void reset(std::size_t count) {
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(16, count * 8));
    if (slots_.size() < size)
      slots_.assign(size, kEmpty);
    else
      std::fill(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(size), kEmpty);
    mask_ = size - 1;
  }

  // The index of an entry already present whose key `equal` accepts;
  // otherwise inserts `key` and gives nothing.
  template <typename Equal>
  std::optional<std::uint32_t> findOrInsert(std::uint64_t key, Equal&& equal) {
    for (std::size_t slot = homeOf(key);; slot = (slot + 1) & mask_) {
      const std::uint64_t stored = slots_[slot];
      if (stored == kEmpty) {
        slots_[slot] = key;
        return std::nullopt;
      }
      if (sameTag(stored, key) && equal(ManifestKeyParts::indexOf(stored))) return ManifestKeyParts::indexOf(stored);
    }
  }

  std::vector<std::uint64_t> slots_;
  std::size_t mask_ = 0;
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

// True when `a` and `b` have parents with the same components. (Parents
// spelled differently may still name the same item.)
bool sameParent(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end() - 1, b.begin());
}

// The directories listed last at each depth, which is where a listing that
// goes folder by folder names the parent of the entries that follow. An
// entry's parent found here, with the same components, needs no look-up
// among all the paths, which would read entries far apart in memory.
class ManifestRecentDirectories {
public:
  // Call for each entry in order.
  void note(const std::vector<TransferEntry>& entries, std::uint32_t index) {
    const TransferEntry& entry = entries[index];
    if (entry.kind == Kind::directory) last_[entry.path.size() - 1] = index;
  }

  // True when a directory noted before has the components of the parent of
  // `path` (of two components or more).
  bool holdsParentOf(const std::vector<TransferEntry>& entries, const std::vector<std::string>& path) const {
    const std::uint32_t index = last_[path.size() - 2];
    if (index == kNone) return false;
    const std::vector<std::string>& directory = entries[index].path;
    return directory.size() == path.size() - 1 && std::equal(directory.begin(), directory.end(), path.begin());
  }

private:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::array<std::uint32_t, FileManifest::maximumComponents> last_ = filledWithNone();
  static constexpr std::array<std::uint32_t, FileManifest::maximumComponents> filledWithNone() {
    std::array<std::uint32_t, FileManifest::maximumComponents> none{};
    none.fill(kNone);
    return none;
  }
};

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
    appendComponentKey(path[i], key);
  }
  return parentLength;
}

void FileManifest::appendComponentKey(const std::string& component, std::string& key) {
  // ASCII is its own composed form, and full folding maps only A-Z in it.
  const std::size_t begin = key.size();
  key += component;
  std::uint64_t bits = 0;
  for (std::size_t j = begin; j < key.size(); j += 8) {
    const std::size_t size = std::min<std::size_t>(key.size() - j, 8);
    const std::uint64_t word = nameWord(key.data() + j, size);
    bits |= word;
    storeNameWord(key.data() + j, lowerAsciiWord(word), size);
  }
  if ((bits & kTopBits) != 0) {
    // Components reach here only after the UTF-8 check, so both steps give a value.
    key.resize(begin);
    key += caseFold(nfc(component).value_or(component)).value_or(component);
  }
}

std::uint64_t FileManifest::validate(std::int64_t maxEntries, std::uint64_t maxBytes) const {
  if (version < 1 || version > 3 || entries.empty()) invalid();
  if (maxEntries < 0 || entries.size() > static_cast<std::uint64_t>(maxEntries))
    fail(FileTransferError::limitExceeded);
  // Entry indices must fit the tables; far beyond any limit a caller passes.
  if (entries.size() >= std::numeric_limits<std::uint32_t>::max()) fail(FileTransferError::limitExceeded);

  // Validation goes in two steps. First each entry in order is judged on its
  // own and its keys are hashed into parts (see `ManifestKeyParts`), up to
  // the first entry that fails; then each part is checked for repeats, and
  // for the parents its entries name. A repeat among the entries before the
  // first failure is the earlier failure; so is a repeat of the failing entry
  // itself, unless its path is unsafe (then it has no key). The tables hold
  // indices and hash bits only: an entry's key is made again in the rare case
  // that another key's bits agree with it.
  const KeyedHash hashKey;
  const std::size_t count = entries.size();
  // The keys of paths and ids in one allocation: from about fifteen thousand
  // entries on it is backed by huge pages, which the buckets are written into
  // at random, and is not faulted in 4 KiB at a time.
  const std::size_t keysEach = ManifestKeyParts::sizeFor(count, count);
  const auto memory = LargeTableMemory::allocate(2 * keysEach * sizeof(std::uint64_t));
  ManifestKeyParts paths(count, count, static_cast<std::uint64_t*>(memory.get()));
  ManifestKeyParts ids(count, count, static_cast<std::uint64_t*>(memory.get()) + keysEach);
  // The entries whose parent's key is looked up, by the parent key's hash:
  // listings go folder by folder, so only the entries whose parent differs
  // from the one before, and was not listed just before them, need it.
  ManifestKeyParts parentChecks(count, 0, nullptr);
  ManifestRecentDirectories recentDirectories;
  std::string key;
  std::size_t parentLength = 0;  // of `key`
  std::optional<FileTransferError> failure;
  std::uint64_t total = 0;
  for (std::uint32_t index = 0; index < count && !failure; ++index) {
    const TransferEntry& entry = entries[index];
    prefetchEntry(entries, index);
    if (!safePath(entry.path)) {
      failure = FileTransferError::unsafePath;
      break;
    }
    // An entry with its predecessor's parent (a listing goes folder by
    // folder) has its parent's key still at the start of `key`: only its own
    // name is composed and folded.
    const bool parentAsBefore = index > 0 && sameParent(entries[index - 1].path, entry.path);
    if (parentAsBefore && entry.path.size() >= 2) {
      key.resize(parentLength);
      key.push_back('/');
      appendComponentKey(entry.path.back(), key);
    } else {
      key.clear();
      parentLength = pathKey(entry.path, key);
    }
    paths.add(hashKey(key), index);
    ids.add(hashKey(entry.id), index);
    if (entry.path.size() >= 2 && !parentAsBefore && !recentDirectories.holdsParentOf(entries, entry.path))
      parentChecks.add(hashKey(std::string_view(key).substr(0, parentLength)), index);
    recentDirectories.note(entries, index);
    failure = entryFailure(entry, version, total, maxBytes);
  }
  paths.finish();
  ids.finish();
  parentChecks.finish();

  // Every ancestor of every entry must be listed as a directory. Checking each
  // entry's parent suffices: the parent is then an entry itself, whose own
  // parent is checked in turn. (Composition and folding never produce "/", so
  // a key has the same components as its path and a parent key names the
  // parent.) A part's table of paths, once filled, holds every path that
  // could be the parent of the part's checks. Parents are judged only after
  // every entry's own faults, so not at all when one failed.
  ManifestPartTable table;
  std::string otherKey;
  const auto sameId = [&](std::uint32_t a, std::uint32_t b) { return entries[a].id == entries[b].id; };
  const auto samePath = [&](std::uint32_t a, std::uint32_t b) {
    key.clear();
    otherKey.clear();
    pathKey(entries[a].path, key);
    pathKey(entries[b].path, otherKey);
    return key == otherKey;
  };
  if (ids.anyPart([&](std::span<const std::uint64_t> part) { return table.fillFindingRepeat(part, sameId); }))
    invalid();
  std::string parentKey;
  const auto parentMissing = [&](std::uint64_t check) {
    parentKey.clear();
    parentKey.resize(pathKey(entries[ManifestKeyParts::indexOf(check)].path, parentKey));
    const auto found = table.find(check, [&](std::uint32_t other) {
      otherKey.clear();
      pathKey(entries[other].path, otherKey);
      return otherKey == parentKey;
    });
    return !found || entries[*found].kind != Kind::directory;
  };
  const bool pathFailed = paths.anyPart(
      parentChecks, [&](std::span<const std::uint64_t> part, std::span<const std::uint64_t> checks) {
        return table.fillFindingRepeat(part, samePath) ||
               (!failure && std::any_of(checks.begin(), checks.end(), parentMissing));
      });
  if (pathFailed) invalid();
  if (failure) fail(*failure);
  return total;
}

std::vector<TransferEntry> FileManifest::roots() const {
  std::vector<TransferEntry> result;
  for (const auto& entry : entries)
    if (entry.path.size() == 1) result.push_back(entry);
  return result;
}

bool FileManifest::validDigest(std::string_view digest) {
  if (digest.size() != 64) return false;
  // Every character judged, without early exits: vector instructions.
  std::uint8_t refused = 0;
  for (std::size_t i = 0; i < 64; ++i) {
    const auto c = static_cast<std::uint8_t>(digest[i]);
    refused |= static_cast<std::uint8_t>(static_cast<std::uint8_t>(c - '0') > 9) &
               static_cast<std::uint8_t>(static_cast<std::uint8_t>(c - 'a') > 5);
  }
  return refused == 0;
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

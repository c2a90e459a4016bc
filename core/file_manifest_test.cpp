#include "core/file_manifest.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "runtime/error.h"

namespace quandrel {
namespace {

using namespace std::string_literals;
using Kind = TransferEntry::Kind;
using Path = std::vector<std::string>;

constexpr auto kInvalidManifest = FileTransferError::invalidManifest;
constexpr auto kUnsafe = FileTransferError::unsafePath;
constexpr auto kLimit = FileTransferError::limitExceeded;
const std::string kDigest(64, 'a');

TransferEntry dir(Path path) { return {Uuid::random(), std::move(path), Kind::directory, 0, {}, {}, 0755}; }
TransferEntry file(Path path, std::uint64_t size = 10, std::optional<std::string> digest = kDigest) {
  return {Uuid::random(), std::move(path), Kind::file, size, std::move(digest), {}, 0644};
}
TransferEntry link(Path path, std::string target = "notes.txt") {
  return {Uuid::random(), std::move(path), Kind::symbolicLink, 0, {}, std::move(target), {}};
}

// The error validation throws, or nothing when the manifest is valid.
std::optional<FileTransferError> manifestErrorOf(const FileManifest& manifest,
                                         std::int64_t maxEntries = FileManifest::maximumEntries,
                                         std::uint64_t maxBytes = FileManifest::maximumBytes) {
  try {
    manifest.validate(maxEntries, maxBytes);
  } catch (const Error<FileTransferError>& e) {
    return e.code();
  }
  return std::nullopt;
}

std::optional<FileTransferError> manifestErrorOf(std::vector<TransferEntry> entries, std::int64_t version = 2) {
  return manifestErrorOf(FileManifest(version, Uuid::random(), std::move(entries)));
}

TEST(FileManifest, SingleFileTotalsItsSizeAndNeedsADigestUnlessStreamed) {
  EXPECT_EQ(FileManifest(1, Uuid::random(), {file({"a.txt"}, 1234)}).validate(10, 2000), 1234u);
  for (std::int64_t version : {1, 2}) EXPECT_EQ(manifestErrorOf({file({"a.txt"}, 1, std::nullopt)}, version), kInvalidManifest);
  EXPECT_EQ(manifestErrorOf({file({"a.txt"}, 1, std::nullopt)}, 3), std::nullopt);
}

TEST(FileManifest, DigestMustBeSixtyFourLowerCaseHexCharacters) {
  struct Case {
    std::string digest;
    bool valid;
  };
  const Case cases[] = {
      {std::string(64, '0'), true},
      {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", true},
      {"0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef", false},
      {std::string(63, 'a'), false},
      {std::string(65, 'a'), false},
      {std::string(63, 'a') + "g", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileManifest::validDigest(c.digest), c.valid) << c.digest;
    EXPECT_EQ(manifestErrorOf({file({"f"}, 1, c.digest)}, 3), c.valid ? std::nullopt : std::optional(kInvalidManifest)) << c.digest;
  }
}

// "d0", "f12" and the like. Spelled with append: GCC 12 at -O3 reports a false
// -Wrestrict overlap inside `"literal" + std::string`.
std::string numbered(const char* prefix, std::size_t i) { return std::string(prefix).append(std::to_string(i)); }

// A chain of `depth` nested directories "d0/d1/..." and the path of one item inside the deepest.
std::vector<TransferEntry> chain(std::size_t depth, Path& inner) {
  std::vector<TransferEntry> entries;
  Path path;
  for (std::size_t i = 0; i < depth; ++i) {
    path.push_back(numbered("d", i));
    entries.push_back(dir(path));
  }
  inner = path;
  return entries;
}

TEST(FileManifest, PathHasOneToSixtyFourComponents) {
  EXPECT_EQ(manifestErrorOf({file({})}), kUnsafe);
  Path inner;
  auto entries = chain(63, inner);
  inner.push_back("leaf");
  entries.push_back(file(inner));
  EXPECT_EQ(manifestErrorOf(entries), std::nullopt);
  inner.push_back("deeper");
  entries.back().kind = Kind::directory;
  entries.back().sha256.reset();
  entries.back().size = 0;
  entries.push_back(file(inner));
  EXPECT_EQ(manifestErrorOf(entries), kUnsafe);
}

TEST(FileManifest, ComponentRules) {
  struct Case {
    std::string component;
    bool safe;
  };
  const Case cases[] = {
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"a\\b", false},
      {"a:b", false},
      {std::string(256, 'x'), false},
      {std::string(255, 'x'), true},
      {std::string(127, 'x') + "\xC3\xA9", true},  // 255 bytes with a two-byte character
      {"tab\there", false},
      // Names are judged eight bytes at a time: faults at the ends of words and in a short tail.
      {"abcdefg\x01", false},
      {"abcdefgh\x7F", false},
      {"abcdefghijklmno/", false},
      {"abcdefghijklmnop\\", false},
      {"abcdefgh:ijk", false},
      {"abcdefghijklmnopq\xC3\xA9", true},
      {"abcdefghijklmnopq\xC3", false},
      {" !\"#$%&'()*+,-.0123456789;<=>?@AZ[]^_`az{|}~", true},
      {"nul\0here"s, false},
      {"zero\xE2\x80\x8Bwidth", false},  // U+200B, a format character
      {"\xE2\x80\xAEtxt.exe", false},    // U+202E
      {"bad\xFFutf8", false},
      {"...", true},
      {".hidden", true},
      {"caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9.txt", true},
      {"with space", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(manifestErrorOf({file({c.component})}), c.safe ? std::nullopt : std::optional(kUnsafe))
        << testing::PrintToString(c.component);
    // Deeper components are judged alike.
    EXPECT_EQ(manifestErrorOf({dir({"top"}), file({"top", c.component})}), c.safe ? std::nullopt : std::optional(kUnsafe))
        << testing::PrintToString(c.component);
  }
}

TEST(FileManifest, JoinedPathIsAtMost1024Bytes) {
  const std::string a(255, 'a'), b(255, 'b'), c(255, 'c');
  const std::vector<TransferEntry> ancestors{dir({a}), dir({a, b}), dir({a, b, c})};
  // Components of 255, 255, 255, 254 and 1 bytes with four separators: 1024 bytes.
  auto entries = ancestors;
  entries.push_back(dir({a, b, c, std::string(254, 'd')}));
  entries.push_back(file({a, b, c, std::string(254, 'd'), "x"}));
  EXPECT_EQ(manifestErrorOf(entries), std::nullopt);
  // One byte more, with every component fine on its own.
  entries = ancestors;
  entries.push_back(dir({a, b, c, std::string(255, 'd')}));
  entries.push_back(file({a, b, c, std::string(255, 'd'), "x"}));
  EXPECT_EQ(manifestErrorOf(entries), kUnsafe);
  // The bytes counted are the names as sent, not their folded keys: U+0390
  // takes two bytes and folds to six.
  std::string widening;
  for (int i = 0; i < 127; ++i) widening += "\xCE\x90";
  entries = ancestors;
  entries.push_back(dir({a, b, c, widening}));
  entries.push_back(file({a, b, c, widening, "x"}));
  EXPECT_EQ(manifestErrorOf(entries), std::nullopt);
}

TEST(FileManifest, PathsNamingTheSameItemAreDuplicates) {
  struct Case {
    const char* what;
    std::string first;
    std::string second;
  };
  const Case cases[] = {
      {"case", "Docs", "docs"},
      {"composition", "R\xC3\xA9sum\xC3\xA9", "Re\xCC\x81sume\xCC\x81"},
      {"composition and case", "\xC3\x89t\xC3\xA9", "e\xCC\x81T\xC3\xA9"},
      {"full folding", "STRASSE",
       "stra\xC3\x9F"
       "e"},
      {"identical", "x", "x"},
      {"case past eight bytes", "Annual Reports 2024 ABCXYZ", "annual reports 2024 abcxyz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(manifestErrorOf({dir({c.first}), file({c.second})}), kInvalidManifest) << c.what;
    EXPECT_EQ(manifestErrorOf({dir({"top"}), dir({"top", c.first}), file({"top", c.second})}), kInvalidManifest) << c.what;
    // In a folder listed entry by entry, each entry's key starts from its
    // sibling's: the repeat is still found, and a new name still is none.
    for (const std::string last : {"b", "c"}) {
      EXPECT_EQ(manifestErrorOf({dir({"top"}), dir({"top", c.first}), file({"top", c.first, "a"}),
                                 file({"top", c.first, "B"}), file({"top", c.second, last})}),
                last == "b" ? std::optional(kInvalidManifest) : std::nullopt)
          << c.what << " " << last;
    }
  }
  EXPECT_EQ(manifestErrorOf({file({"Docs"}), file({"Doc"})}), std::nullopt);
  // Only A-Z fold among ASCII: the characters beside them stay distinct.
  for (const auto& [first, second] : {std::pair("Folder @[", "Folder `{"), std::pair("@@@@@@@@[", "````````{")})
    EXPECT_EQ(manifestErrorOf({file({first}), file({second})}), std::nullopt) << first;
  // A repeated id is refused even for distinct paths.
  auto a = file({"a"});
  auto b = file({"b"});
  b.id = a.id;
  EXPECT_EQ(manifestErrorOf({a, b}), kInvalidManifest);
}

TEST(FileManifest, EveryAncestorIsListedAsADirectory) {
  EXPECT_EQ(manifestErrorOf({file({"Docs", "notes.txt"})}), kInvalidManifest);
  EXPECT_EQ(manifestErrorOf({file({"Docs"}), file({"Docs", "notes.txt"})}), kInvalidManifest);
  EXPECT_EQ(manifestErrorOf({link({"Docs"}, "/tmp"), file({"Docs", "notes.txt"})}), kInvalidManifest);
  // Listed anywhere, under any spelling that names the same item.
  EXPECT_EQ(manifestErrorOf({file({"Docs", "notes.txt"}), dir({"docs"})}), std::nullopt);
  EXPECT_EQ(manifestErrorOf({dir({"Docs"}), file({"docs", "notes.txt"})}), std::nullopt);
  EXPECT_EQ(manifestErrorOf({file({"Re\xCC\x81sume\xCC\x81", "a"}), dir({"R\xC3\xA9SUM\xC3\x89"})}), std::nullopt);
  // A missing grandparent is found even when the parent is listed.
  EXPECT_EQ(manifestErrorOf({dir({"a", "b"}), file({"a", "b", "c"})}), kInvalidManifest);
  EXPECT_EQ(manifestErrorOf({dir({"a"}), file({"a", "b"}), file({"a", "b", "c"})}), kInvalidManifest);
  EXPECT_EQ(manifestErrorOf({dir({"a", "b"}), file({"a", "b", "c"}), dir({"A"})}), std::nullopt);
}

TEST(FileManifest, SymbolicLinkRules) {
  EXPECT_EQ(manifestErrorOf({link({"l"})}, 1), kInvalidManifest);
  EXPECT_EQ(manifestErrorOf({link({"l"})}, 2), std::nullopt);
  EXPECT_EQ(manifestErrorOf({link({"l"})}, 3), std::nullopt);
  // Targets are stored as read: neither relative escapes nor absolute paths are judged.
  EXPECT_EQ(manifestErrorOf({link({"l"}, "../../../etc/passwd"), link({"m"}, "/etc")}), std::nullopt);

  auto withTarget = [](std::string target) { return link({"l"}, std::move(target)); };
  EXPECT_EQ(manifestErrorOf({withTarget(std::string(4096, 't'))}), std::nullopt);
  EXPECT_EQ(manifestErrorOf({withTarget(std::string(4097, 't'))}), kInvalidManifest);
  EXPECT_EQ(manifestErrorOf({withTarget("")}), kInvalidManifest);
  EXPECT_EQ(manifestErrorOf({withTarget("a\0b"s)}), kInvalidManifest);

  auto noTarget = link({"l"});
  noTarget.linkTarget.reset();
  auto withPermissions = link({"l"});
  withPermissions.permissions = 0777;
  auto withDigest = link({"l"});
  withDigest.sha256 = kDigest;
  auto withSize = link({"l"});
  withSize.size = 1;
  for (const auto& entry : {noTarget, withPermissions, withDigest, withSize}) EXPECT_EQ(manifestErrorOf({entry}), kInvalidManifest);
}

TEST(FileManifest, FieldsMustFitTheKind) {
  auto permissive = file({"f"});
  permissive.permissions = 0777;
  auto tooPermissive = file({"f"});
  tooPermissive.permissions = 01000;
  auto bigDir = dir({"d"});
  bigDir.size = 1;
  auto digestDir = dir({"d"});
  digestDir.sha256 = kDigest;
  auto linkedDir = dir({"d"});
  linkedDir.linkTarget = "x";
  auto linkedFile = file({"f"});
  linkedFile.linkTarget = "x";
  auto dirPermissions = dir({"d"});
  dirPermissions.permissions = 01777;
  auto noPermissions = file({"f"});
  noPermissions.permissions.reset();

  EXPECT_EQ(manifestErrorOf({permissive}), std::nullopt);
  EXPECT_EQ(manifestErrorOf({noPermissions}), std::nullopt);
  for (const auto& entry : {tooPermissive, bigDir, digestDir, linkedDir, linkedFile, dirPermissions})
    EXPECT_EQ(manifestErrorOf({entry}), kInvalidManifest);
}

TEST(FileManifest, VersionAndCountComeFirst) {
  EXPECT_EQ(manifestErrorOf(FileManifest(7, Uuid::random(), {})), kInvalidManifest);
  EXPECT_EQ(manifestErrorOf(FileManifest(1, Uuid::random(), {})), kInvalidManifest);
  for (std::int64_t version : {0, 4, -1}) EXPECT_EQ(manifestErrorOf({file({"f"})}, version), kInvalidManifest);
  // Version and emptiness are judged before the entry limit.
  EXPECT_EQ(manifestErrorOf(FileManifest(9, Uuid::random(), {file({"a"}), file({"b"})}), 1), kInvalidManifest);
  EXPECT_EQ(manifestErrorOf(FileManifest(1, Uuid::random(), {file({"a"}), file({".."})}), 1), kLimit);
  EXPECT_EQ(manifestErrorOf(FileManifest(1, Uuid::random(), {file({"a"})}), 0), kLimit);

  FileManifest big(1, Uuid::random(), {});
  for (int i = 0; i < 100000; ++i) big.entries.push_back(file({numbered("f", i)}, 1));
  EXPECT_EQ(big.validate(100000, FileManifest::maximumBytes), 100000u);
  big.entries.push_back(file({"last"}, 1));
  EXPECT_EQ(manifestErrorOf(big, 100000), kLimit);
}

TEST(FileManifest, FirstFailureInListOrderWins) {
  // An earlier entry's field fault is reported before a later entry's path fault...
  EXPECT_EQ(manifestErrorOf({file({"a"}, 1, std::nullopt), file({".."})}, 1), kInvalidManifest);
  // ...a path fault before a duplicate...
  EXPECT_EQ(manifestErrorOf({file({"a"}), file({"A", ".."})}), kUnsafe);
  // ...and every entry's own faults before any missing ancestor.
  EXPECT_EQ(manifestErrorOf({file({"x", "y"}), file({"z"}, 1, "BAD")}), kInvalidManifest);
  EXPECT_EQ(manifestErrorOf({file({"x", "y"}), file({"z:"})}), kUnsafe);
  EXPECT_EQ(manifestErrorOf({file({"x", "y"}), file({"z"}, std::numeric_limits<std::uint64_t>::max())}), kLimit);
}

// Long lists are checked part by part, each part holding the paths and ids of
// a share of the entries; the first fault in list order still decides the
// error wherever the faults fall (a missing parent after every entry's own
// faults), and a parent listed far from its entries still counts.
TEST(FileManifest, FirstFailureInListOrderWinsInLongLists) {
  constexpr std::size_t kCount = 20000;
  enum class Fault { none, duplicatePath, duplicateId, unsafe, tooLarge, noParent };
  struct Case {
    const char* name;
    std::size_t first;
    Fault firstFault;
    std::size_t second;
    Fault secondFault;
    std::optional<FileTransferError> expected;
  };
  const Case cases[] = {
      {"duplicate, then unsafe", 4000, Fault::duplicatePath, 4500, Fault::unsafe, kInvalidManifest},
      {"unsafe, then duplicate", 4500, Fault::unsafe, 19000, Fault::duplicatePath, kUnsafe},
      {"duplicate id, then unsafe", 12000, Fault::duplicateId, 12001, Fault::unsafe, kInvalidManifest},
      {"too large, then duplicate", 3000, Fault::tooLarge, 3001, Fault::duplicatePath, kLimit},
      {"duplicate, then too large", 3001, Fault::duplicatePath, 3002, Fault::tooLarge, kInvalidManifest},
      {"duplicate of the entry that is too large", 7000, Fault::tooLarge, 7000, Fault::duplicatePath, kInvalidManifest},
      {"duplicate at the end", kCount - 1, Fault::duplicateId, 0, Fault::none, kInvalidManifest},
      {"no parent, then too large", 2000, Fault::noParent, 18000, Fault::tooLarge, kLimit},
      {"no parent, then unsafe", 18000, Fault::noParent, 2000, Fault::unsafe, kUnsafe},
      {"no parent, then duplicate", 2000, Fault::noParent, 18000, Fault::duplicatePath, kInvalidManifest},
  };
  for (const auto& c : cases) {
    std::vector<TransferEntry> entries{dir({"top"})};
    for (std::size_t i = 1; i < kCount; ++i) entries.push_back(file({"top", numbered("f", i)}, 1));
    for (const auto& [at, fault] : {std::pair(c.first, c.firstFault), std::pair(c.second, c.secondFault)}) {
      if (fault == Fault::duplicatePath) entries[at].path = {"TOP", "F17"};  // "f17" again, in other letters
      if (fault == Fault::duplicateId) entries[at].id = entries[17].id;
      if (fault == Fault::unsafe) entries[at].path = {"top", ".."};
      if (fault == Fault::tooLarge) entries[at].size = kCount;
      if (fault == Fault::noParent) entries[at].path = {"elsewhere", numbered("f", at)};
    }
    EXPECT_EQ(manifestErrorOf(FileManifest(2, Uuid::random(), entries), FileManifest::maximumEntries, kCount),
              c.expected)
        << c.name;
  }
  std::vector<TransferEntry> late;
  for (std::size_t i = 0; i < kCount; ++i) late.push_back(file({"late", numbered("f", i)}));
  late.push_back(dir({"late"}));
  EXPECT_EQ(manifestErrorOf(late), std::nullopt);
  late.back() = file({"late"});
  EXPECT_EQ(manifestErrorOf(late), kInvalidManifest);
}

TEST(FileManifest, ByteTotalIsBoundedAndCannotOverflow) {
  const std::uint64_t half = std::uint64_t{1} << 63;
  const FileManifest overflowing(1, Uuid::random(), {file({"a"}, half), file({"b"}, half)});
  EXPECT_EQ(manifestErrorOf(overflowing, 10, std::numeric_limits<std::uint64_t>::max()), kLimit);

  std::vector<TransferEntry> entries{file({"a"}, 60), dir({"d"}), file({"b"}, 40)};
  EXPECT_EQ(FileManifest(1, Uuid::random(), entries).validate(10, 100), 100u);
  entries.push_back(file({"c"}, 1));
  EXPECT_EQ(manifestErrorOf(FileManifest(1, Uuid::random(), entries), 10, 100), kLimit);
  // A total over the limit is reported before a later entry's fault.
  entries.push_back(file({".."}));
  EXPECT_EQ(manifestErrorOf(FileManifest(1, Uuid::random(), entries), 10, 100), kLimit);
}

TEST(FileManifest, ConstructionChoosesTheVersion) {
  EXPECT_EQ(FileManifest(Uuid::random(), {file({"a"})}, false).version, 1);
  EXPECT_EQ(FileManifest(Uuid::random(), {file({"a"}), link({"l"})}, false).version, 2);
  EXPECT_EQ(FileManifest(Uuid::random(), {file({"a"}), link({"l"})}, true).version, 3);
  EXPECT_EQ(FileManifest(Uuid::random(), {}, true).version, 3);
}

TEST(FileManifest, RootsAreTheTopLevelEntriesInOrder) {
  const auto b = dir({"b"});
  const auto inner = file({"b", "x"});
  const auto a = file({"a"});
  const FileManifest manifest(1, Uuid::random(), {b, inner, a});
  EXPECT_EQ(manifest.roots(), (std::vector<TransferEntry>{b, a}));
}

TEST(FileManifest, EntryJsonForm) {
  const TransferEntry plain{*Uuid::fromString("00000000-0000-4000-8000-0000000000ab"), {"Docs", "a/b?"}, Kind::directory, 0, {}, {}, {}};
  EXPECT_EQ(json::serialize(plain.toJson()),
            R"({"id":"00000000-0000-4000-8000-0000000000AB","kind":"directory","path":["Docs","a\/b?"],"size":0})");
  EXPECT_EQ(json::decodeText<TransferEntry>(json::serialize(plain.toJson())), plain);

  const auto full = link({"l"}, "t");
  auto withAll = full;
  withAll.sha256 = "zz";
  withAll.permissions = 0644;
  EXPECT_EQ(json::decodeText<TransferEntry>(json::serialize(withAll.toJson())), withAll);
  EXPECT_EQ(withAll.toJson().at("permissions"), 420);
  EXPECT_EQ(withAll.toJson().at("kind"), "symbolicLink");

  const std::string id = R"("id":"00000000-0000-4000-8000-0000000000AB")";
  EXPECT_EQ(json::decodeText<TransferEntry>("{" + id + R"(,"path":["Docs"],"kind":"directory","size":0,"sha256":null,"linkTarget":null})"),
            (TransferEntry{plain.id, {"Docs"}, Kind::directory, 0, {}, {}, {}}));
  const std::string bad[] = {
      "{" + id + R"(,"path":["a"],"kind":"Directory","size":0})",
      "{" + id + R"(,"path":"a","kind":"file","size":0})",
      "{" + id + R"(,"path":["a"],"kind":"file"})",
      "{" + id + R"(,"path":["a"],"kind":"file","size":-1})",
      "{" + id + R"(,"path":["a"],"kind":"file","size":0,"permissions":65536})",
      R"({"path":["a"],"kind":"file","size":0})",
  };
  for (const auto& text : bad) EXPECT_THROW(json::decodeText<TransferEntry>(text), json::DecodeError) << text;
}

TEST(FileManifest, ManifestJsonReadsWithoutValidating) {
  const FileManifest manifest(2, Uuid::random(), {dir({"d"}), file({"d", "f"}), link({"d", "l"})});
  const auto j = manifest.toJson();
  EXPECT_EQ(j.at("version"), 2);
  EXPECT_EQ(json::decodeText<FileManifest>(json::serialize(j)), manifest);
  // Version 9 and an unsafe path read fine; judging them is `validate`'s business.
  const auto odd = json::decodeText<FileManifest>(
      R"({"version":9,"id":"00000000-0000-4000-8000-0000000000AB","entries":[{"id":"00000000-0000-4000-8000-0000000000AB","path":[".."],"kind":"file","size":1}]})");
  EXPECT_EQ(odd.version, 9);
  EXPECT_EQ(odd.entries.at(0).path, Path{".."});
  EXPECT_THROW(json::decodeText<FileManifest>(R"({"version":1,"id":"00000000-0000-4000-8000-0000000000AB"})"),
               json::DecodeError);
}

}  // namespace
}  // namespace quandrel

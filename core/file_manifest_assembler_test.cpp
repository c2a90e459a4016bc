#include "core/file_manifest_assembler.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/error.h"
#include "core/core_test_support.h"

namespace quandrel {
namespace {

// A valid manifest whose JSON text is longer than two full chunks.
FileManifest sampleManifest() {
  FileManifest manifest(1, Uuid::random(), {{Uuid::random(), {"dir"}, TransferEntry::Kind::directory, 0, {}, {}, 0755}});
  for (int i = 0; i < 700; ++i)
    manifest.entries.push_back({Uuid::random(), {"dir", "file-" + std::to_string(i) + ".txt"},
                                TransferEntry::Kind::file, 100, std::string(64, 'e'), {}, 0644});
  return manifest;
}

TEST(FileManifestAssembler, AnnouncedLengthIsOneByteTo64MiB) {
  for (std::int64_t count : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{67108865}})
    EXPECT_EQ(errorOf<FileTransferError>([&] { FileManifestAssembler{count}; }), FileTransferError::limitExceeded) << count;
  for (std::int64_t count : {std::int64_t{1}, std::int64_t{67108864}})
    EXPECT_EQ(errorOf<FileTransferError>([&] { FileManifestAssembler{count}; }), std::nullopt) << count;
}

TEST(FileManifestAssembler, FullChunksInOrderRebuildTheManifest) {
  const auto manifest = sampleManifest();
  const Bytes text = json::serializeBytes(manifest.toJson());
  ASSERT_GT(text.size(), 2 * FileManifestAssembler::maximumChunkBytes);
  FileManifestAssembler assembler(static_cast<std::int64_t>(text.size()));
  for (std::size_t offset = 0; offset < text.size(); offset += FileManifestAssembler::maximumChunkBytes) {
    const std::size_t length = std::min(FileManifestAssembler::maximumChunkBytes, text.size() - offset);
    assembler.append(ByteSpan(text).subspan(offset, length), static_cast<std::int64_t>(offset));
  }
  EXPECT_EQ(assembler.finish(), manifest);
}

TEST(FileManifestAssembler, OutOfSequenceChunksAreRefusedAndChangeNothing) {
  const Bytes chunk(100, 'x');
  FileManifestAssembler assembler(40000);
  struct Case {
    const char* what;
    Bytes bytes;
    std::int64_t offset;
  };
  assembler.append(chunk, 0);
  const Case cases[] = {
      {"offset ahead", chunk, 105},
      {"offset behind", chunk, 0},
      {"negative offset", chunk, -100},
      {"empty chunk", {}, 100},
      {"chunk over 32768 bytes", Bytes(32769, 'x'), 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf<FileTransferError>([&] { assembler.append(c.bytes, c.offset); }), FileTransferError::invalidSequence) << c.what;
    EXPECT_EQ(assembler.data(), chunk) << c.what;
  }
  assembler.append(Bytes(32768, 'y'), 100);  // 32868 held
  // A chunk that would pass the announced length of 40000.
  EXPECT_EQ(errorOf<FileTransferError>([&] { assembler.append(Bytes(7133, 'z'), 32868); }), FileTransferError::invalidSequence);
  EXPECT_EQ(assembler.data().size(), 32868u);
  assembler.append(Bytes(7132, 'z'), 32868);  // exactly the announced length
  EXPECT_EQ(assembler.data().size(), 40000u);
  EXPECT_EQ(errorOf<FileTransferError>([&] { assembler.append(Bytes(1, 'z'), 40000); }), FileTransferError::invalidSequence);
}

TEST(FileManifestAssembler, FinishNeedsEveryByteThenReadsAndValidates) {
  const Bytes text = json::serializeBytes(sampleManifest().toJson());
  FileManifestAssembler shortByOne(static_cast<std::int64_t>(text.size()));
  for (std::size_t offset = 0; offset + 1 < text.size(); offset += 1000)
    shortByOne.append(ByteSpan(text).subspan(offset, std::min<std::size_t>(1000, text.size() - 1 - offset)),
                      static_cast<std::int64_t>(offset));
  ASSERT_EQ(shortByOne.data().size(), text.size() - 1);
  EXPECT_EQ(errorOf<FileTransferError>([&] { shortByOne.finish(); }), FileTransferError::incomplete);

  const auto assembled = [](std::string_view json) {
    FileManifestAssembler assembler(static_cast<std::int64_t>(json.size()));
    assembler.append(bytesOf(json), 0);
    return assembler;
  };
  // Reading failures come through unchanged.
  EXPECT_THROW(assembled("{\"version\":1").finish(), json::DecodeError);
  EXPECT_THROW(assembled(R"({"version":1,"id":"00000000-0000-4000-8000-0000000000AB"})").finish(), json::DecodeError);
  // A readable manifest is validated with the receiving limits.
  EXPECT_EQ(errorOf<FileTransferError>([&] {
              assembled(R"({"version":1,"id":"00000000-0000-4000-8000-0000000000AB","entries":[]})").finish();
            }),
            FileTransferError::invalidManifest);
  EXPECT_EQ(errorOf<FileTransferError>([&] {
              assembled(R"({"version":3,"id":"00000000-0000-4000-8000-0000000000AB","entries":[)"
                        R"({"id":"00000000-0000-4000-8000-0000000000AB","path":["a",".."],"kind":"file","size":1}]})")
                  .finish();
            }),
            FileTransferError::unsafePath);
  const auto huge = assembled(R"({"version":3,"id":"00000000-0000-4000-8000-0000000000AB","entries":[)"
                              R"({"id":"00000000-0000-4000-8000-0000000000AB","path":["a"],"kind":"file","size":9223372036854775807}]})")
                        .finish();
  EXPECT_EQ(huge.entries.at(0).size, 9223372036854775807u);  // no byte limit beyond 2^63 - 1
}

}  // namespace
}  // namespace quandrel

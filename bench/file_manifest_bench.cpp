// bench-links: quandrel_core
// Validation of the largest manifest a receiver admits (100,000 entries).
// Goal: under 150 ms per validation.

#include <benchmark/benchmark.h>

#include <string>

#include "core/file_manifest.h"

namespace quandrel {
namespace {

// A copied project tree: one root folder, folders of up to 500 files, 100,000
// entries in all. Every `accentedEvery`-th name carries non-ASCII letters, so
// the Unicode composition and folding path is measured alongside the ASCII one.
FileManifest projectTree(int accentedEvery) {
  constexpr int kEntries = 100000;
  constexpr int kFilesPerFolder = 500;
  FileManifest manifest(1, Uuid::random(), {});
  manifest.entries.reserve(kEntries);
  const auto name = [&](const std::string& base, int n) {
    return (accentedEvery > 0 && n % accentedEvery == 0 ? "R\xC3\xA9sum\xC3\xA9-" : "") + base + std::to_string(n);
  };
  const std::string root = "Quarterly Reports";
  manifest.entries.push_back({Uuid::random(), {root}, TransferEntry::Kind::directory, 0, {}, {}, 0755});
  int folder = 0;
  while (static_cast<int>(manifest.entries.size()) < kEntries) {
    const std::string folderName = name("Folder ", folder++);
    manifest.entries.push_back({Uuid::random(), {root, folderName}, TransferEntry::Kind::directory, 0, {}, {}, 0755});
    for (int f = 0; f < kFilesPerFolder && static_cast<int>(manifest.entries.size()) < kEntries; ++f)
      manifest.entries.push_back({Uuid::random(), {root, folderName, name("Spreadsheet ", f) + ".xlsx"},
                                  TransferEntry::Kind::file, 48213, std::string(64, 'c'), {}, 0644});
  }
  return manifest;
}

void validate(benchmark::State& state, int accentedEvery) {
  const FileManifest manifest = projectTree(accentedEvery);
  for (auto _ : state) {
    auto total = manifest.validate(FileManifest::maximumEntries, FileManifest::maximumBytes);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(manifest.entries.size()));
}

// Ids that differ only in their leading bytes: a peer's attempt to make every
// id land in one hash bucket. Validation must stay as fast as with random ids.
void BM_FileManifestValidateCraftedIds(benchmark::State& state) {
  FileManifest manifest = projectTree(10);
  for (std::uint32_t i = 0; i < manifest.entries.size(); ++i) {
    Uuid::Raw raw{};
    raw[0] = static_cast<std::uint8_t>(i >> 24);
    raw[1] = static_cast<std::uint8_t>(i >> 16);
    raw[2] = static_cast<std::uint8_t>(i >> 8);
    raw[3] = static_cast<std::uint8_t>(i);
    manifest.entries[i].id = Uuid(raw);
  }
  for (auto _ : state) {
    auto total = manifest.validate(FileManifest::maximumEntries, FileManifest::maximumBytes);
    benchmark::DoNotOptimize(total);
  }
}

void BM_FileManifestValidate(benchmark::State& state) { validate(state, 10); }
void BM_FileManifestValidateAsciiOnly(benchmark::State& state) { validate(state, 0); }
void BM_FileManifestValidateAllAccented(benchmark::State& state) { validate(state, 1); }

BENCHMARK(BM_FileManifestValidate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileManifestValidateAsciiOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileManifestValidateAllAccented)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileManifestValidateCraftedIds)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quandrel

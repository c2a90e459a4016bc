// bench-links: quandrel_core
// Validation of the largest manifest a receiver admits (100,000 entries).
// Goal: under 150 ms per validation; a manifest of 1,000,000 entries in under
// ten times the time of one of 100,000.

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>

#include "core/file_manifest.h"

namespace quandrel {
namespace {

// A copied project tree: one root folder, folders of up to 500 files, 100,000
// entries in all. Every `accentedEvery`-th name carries non-ASCII letters, so
// the Unicode composition and folding path is measured alongside the ASCII one.
FileManifest projectTree(int accentedEvery, int kEntries = 100000) {
  constexpr int kFilesPerFolder = 500;
  // Folders are numbered with as many digits at every size, so that a larger
  // manifest's entries are as long as a smaller one's.
  constexpr std::size_t kFolderDigits = 4;
  FileManifest manifest(1, Uuid::random(), {});
  manifest.entries.reserve(kEntries);
  // `base` and `n` with at least `digits` digits.
  const auto name = [&](const std::string& base, int n, std::size_t digits = 0) {
    std::string number = std::to_string(n);
    if (number.size() < digits) number.insert(0, digits - number.size(), '0');
    return (accentedEvery > 0 && n % accentedEvery == 0 ? "R\xC3\xA9sum\xC3\xA9-" : "") + base + number;
  };
  const std::string root = "Quarterly Reports";
  manifest.entries.push_back({Uuid::random(), {root}, TransferEntry::Kind::directory, 0, {}, {}, 0755});
  int folder = 0;
  while (static_cast<int>(manifest.entries.size()) < kEntries) {
    const std::string folderName = name("Folder ", folder++, kFolderDigits);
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

// This thread's CPU time, in milliseconds.
double threadCpuMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The best of a few validations, in milliseconds of wall time and of this
// thread's CPU time (which other programs on a loaded machine do not stretch).
struct Validation {
  double wall = std::numeric_limits<double>::infinity();
  double cpu = std::numeric_limits<double>::infinity();

  // Validates `manifest` once and keeps the times if they are the best yet.
  void add(const FileManifest& manifest) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuMilliseconds();
    benchmark::DoNotOptimize(
        manifest.validate(static_cast<std::int64_t>(manifest.entries.size()), FileManifest::maximumBytes));
    cpu = std::min(cpu, threadCpuMilliseconds() - cpuStart);
    wall = std::min(wall, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
};

// Validation grows linearly: a manifest ten times as large takes under ten
// times as long. Both are validated in the same run, from fresh tables each
// time, as a receiver validates each manifest once: as often as each other
// and taking turns, so that both meet the same load on the machine and
// neither finds its names still in the cache from its own last validation.
void BM_FileManifestValidateGrowth(benchmark::State& state) {
  constexpr double kLimitRatio = 10;
  constexpr int kRuns = 5;
  const FileManifest small = projectTree(10, 100000);
  const FileManifest large = projectTree(10, 1000000);
  Validation smallMs, largeMs;
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      smallMs.add(small);
      largeMs.add(large);
    }
  }
  state.counters["ms_100k"] = smallMs.wall;
  state.counters["ms_1M"] = largeMs.wall;
  state.counters["ratio"] = largeMs.wall / smallMs.wall;
  state.counters["cpu_ratio"] = largeMs.cpu / smallMs.cpu;
  state.counters["limit_ratio"] = kLimitRatio;
}

BENCHMARK(BM_FileManifestValidateGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileManifestValidate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileManifestValidateAsciiOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileManifestValidateAllAccented)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileManifestValidateCraftedIds)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quandrel

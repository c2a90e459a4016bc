// bench-links: quandrel_fileio quandrel_core quandrel_runtime
// Snapshotting a selection of 10,000 small files (100 folders of 100 files of
// 1 KiB, on /dev/shm when available), in copy mode (every file copied and
// hashed) and in streaming mode (identities recorded only); and streaming
// SHA-256 over 256 MiB in 64 KiB pieces, the copy's piece size.
// Goals, printed beside the figures: a 10,000-file snapshot in under 2 s in
// copy mode and under 1 s in streaming mode; SHA-256 at 250 MB/s or more,
// twice a gigabit link's payload, so hashing never holds back a transfer.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/fileio/file_snapshot.h"
#include "engine/fileio/temp_tree_test_support.h"
#include "runtime/sha256.h"

namespace quandrel {
namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr double kGoalCopySeconds = 2.0;
constexpr double kGoalStreamingSeconds = 1.0;
constexpr double kGoalHashBytesPerSecond = 250e6;

// Made once per run and removed when the program ends.
const testing::TempTree& smallFiles() {
  static const testing::TempTree tree;
  static const bool filled = [] {
    const std::string content(1024, 'q');
    for (int folder = 0; folder < kFolders; ++folder) {
      for (int file = 0; file < kFilesPerFolder; ++file) {
        tree.file("selection/folder " + std::to_string(folder) + "/file " + std::to_string(file) + ".txt", content);
      }
    }
    tree.folder("parent", 0700);
    return true;
  }();
  (void)filled;
  return tree;
}

void snapshot(benchmark::State& state, bool streaming) {
  const auto& tree = smallFiles();
  const std::vector<std::string> sources{tree.url("selection")};
  std::size_t entries = 0;
  for (auto _ : state) {
    FileSnapshot made(sources, tree.path("parent"), FileManifest::maximumEntries, FileManifest::maximumBytes,
                      streaming, [](std::uint64_t) {}, [] { return true; });
    entries = made.manifest().entries.size();
    state.PauseTiming();
    made.cancel();  // removing the copy is not part of the snapshot
    state.ResumeTiming();
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["seconds_per_snapshot"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                              benchmark::Counter::kIsRate |
                                                                  benchmark::Counter::kInvert);
  state.counters["goal_seconds"] = streaming ? kGoalStreamingSeconds : kGoalCopySeconds;
}

void BM_SnapshotTenThousandFilesCopy(benchmark::State& state) { snapshot(state, false); }
void BM_SnapshotTenThousandFilesStreaming(benchmark::State& state) { snapshot(state, true); }

void BM_Sha256Of256MiB(benchmark::State& state) {
  constexpr std::size_t kTotal = 256u << 20;
  constexpr std::size_t kPiece = 65536;
  std::vector<std::uint8_t> piece(kPiece);
  for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<std::uint8_t>(i * 31 + 7);
  for (auto _ : state) {
    Sha256 hash;
    for (std::size_t done = 0; done < kTotal; done += kPiece) hash.update(piece);
    auto digest = hash.finish();
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
  state.counters["MBps"] = benchmark::Counter(static_cast<double>(state.iterations() * kTotal) / 1e6,
                                              benchmark::Counter::kIsRate);
  state.counters["goal_MBps"] = kGoalHashBytesPerSecond / 1e6;
}

BENCHMARK(BM_SnapshotTenThousandFilesCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SnapshotTenThousandFilesStreaming)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha256Of256MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quandrel

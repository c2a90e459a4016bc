// bench-links: quandrel_paste quandrel_fileio quandrel_diagnostics quandrel_wire quandrel_core quandrel_runtime
// Pulling a selection between two paste engines on their own queues, joined
// by loopback lanes: each message is encoded as the file lane's JSON, carried
// to a lane thread of the other side, decoded and handed to the engine there,
// which writes it before the lane takes the next one (TLS and the network
// are not part of this figure). The pasting side answers every entry, and
// the offering side runs ahead of its answers and sends file content as
// binary pieces, as two programs of this version do.
//
// Two selections, on /dev/shm when available: one 1 GiB file, and a tree of
// 10,000 files of 1 KiB in 100 folders.
// Goals, printed beside the figures:
// - the large file at least as fast as scp over loopback, measured in the
//   same run (scp_MBps), and under 4 CPU-seconds per GB for both engines and
//   their lanes together (cpu_s_per_GB, the whole process's CPU time);
// - the tree within 1.5 times the time of rsync over ssh on loopback in the
//   same run (limit_s);
// - and in any case a large file at 117 MB/s or more, a gigabit link's
//   payload, and 1,000 small files per second or more.
// The references need scripts/setup --bench; without them they read 0.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/ssh_reference.h"
#include "engine/diagnostics/diagnostic_recorder.h"
#include "engine/fileio/temp_tree_test_support.h"
#include "engine/paste/demand_file_transfer.h"
#include "engine/wire/binary_paste_piece.h"
#include "runtime/engine_queue.h"
#include "runtime/main_queue.h"
#include "runtime/serial_queue.h"

namespace quandrel {
namespace {

constexpr double kGoalMegabytesPerSecond = 117;
constexpr double kGoalFilesPerSecond = 1000;
constexpr double kLimitCpuSecondsPerGigabyte = 4;
constexpr double kLimitRsyncRatio = 1.5;
constexpr std::uint64_t kLargeBytes = 1ull << 30;
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

// Two engines, their lanes and the main queue their callbacks reach.
class PastePair {
public:
  PastePair() {
    const auto always = [this](const Uuid&, const std::optional<Uuid>& epoch) { return epoch == epoch_; };
    const auto connected = [](const Uuid&) { return true; };
    source_ = DemandFileTransfer::make(std::make_unique<SerialEngineQueue>("com.brightwerks.Quandrel.paste"), main_,
                                       recorder_, port(offering_), always, connected);
    destination_ = DemandFileTransfer::make(std::make_unique<SerialEngineQueue>("com.brightwerks.Quandrel.paste"),
                                            main_, recorder_, port(pasting_), always, connected);
    engines_[offering_] = source_;
    engines_[pasting_] = destination_;
    for (const auto& [engine, from] : {std::pair{source_, offering_}, std::pair{destination_, pasting_}}) {
      engine->sendPieces = [this, from](const Uuid& to, Bytes record, std::function<void(bool)> done) {
        auto bytes = std::make_shared<Bytes>(std::move(record));
        SerialQueue& lane = to == pasting_ ? toPasting_ : toOffering_;
        lane.async([this, from, to, bytes, done = std::move(done)] {
          if (auto received = BinaryPastePiece::decode(*bytes)) {
            received->epoch = epoch_;
            if (auto engine = engines_[to].lock()) engine->receive(from, std::move(*received));
          }
          if (done) done(true);
        });
      };
    }
    destination_->onOffer = [this](const Uuid&, const std::optional<DemandFileTransfer::Offer>& offer) {
      if (offer) offer_ = offer->id;
    };
    destination_->onProgress = [this](const FileTransferProgress& progress) {
      if (FileTransferProgress::isFinal(progress.phase)) {
        failed_ = progress.phase == FileTransferProgress::Phase::failed;
        finished_ = true;
      }
    };
  }
  ~PastePair() {
    source_.reset();
    destination_.reset();
  }

  void offer(const std::vector<std::string>& urls) {
    source_->allowSending(pasting_, true);
    source_->advertise(urls, pasting_, std::nullopt);
    while (!offer_) main_.waitAndDrain(1.0);
  }
  // Pulls the offer into `destination`; false when the pull failed.
  bool pull(const std::string& destination) {
    finished_ = false;
    destination_->paste(offering_, *offer_, destination);
    while (!finished_) main_.waitAndDrain(1.0);
    return !failed_;
  }

private:
  DemandFileTransfer::Send port(const Uuid& from) {
    return [this, from](const Uuid& to, WireMessage message, std::function<void(bool)> done) {
      auto bytes = std::make_shared<Bytes>(message.encodeJson());
      SerialQueue& lane = to == pasting_ ? toPasting_ : toOffering_;
      lane.async([this, from, to, bytes, done = std::move(done)] {
        WireMessage received = WireMessage::decodeJson(*bytes);
        received.epoch = epoch_;
        if (auto engine = engines_[to].lock()) engine->receive(from, std::move(received));
        if (done) done(true);
      });
    };
  }

  Uuid offering_ = Uuid::random();
  Uuid pasting_ = Uuid::random();
  Uuid epoch_ = Uuid::random();
  DrainableMainQueue main_;
  DiagnosticRecorder recorder_;
  SerialQueue toPasting_{"paste-bench-lane-1"};
  SerialQueue toOffering_{"paste-bench-lane-2"};
  std::map<Uuid, std::weak_ptr<DemandFileTransfer>> engines_;
  std::shared_ptr<DemandFileTransfer> source_;
  std::shared_ptr<DemandFileTransfer> destination_;
  std::optional<Uuid> offer_;
  std::atomic<bool> finished_{false};
  bool failed_ = false;
};

// The CPU time of the whole process so far, in seconds.
double processCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// How often the process's threads have given up their core so far, waiting
// or pushed off: each is a thread hop or a wait somewhere.
double processContextSwitches() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
}

// What the timed pulls took: wall and CPU seconds in all, and the
// reference's seconds per copy (0 when unavailable).
struct PullFigures {
  double seconds = 0;  // per pull
  double cpuSeconds = 0;
  double contextSwitches = 0;  // in all
  double referenceSeconds = 0;
};

// Pulls `item` once per iteration into a fresh folder. Before each pull the
// reference copies the same item with `reference` (scp or rsync), so both
// meet the same load.
template <typename Reference>
PullFigures pullRepeatedly(benchmark::State& state, const testing::TempTree& tree, const std::string& item,
                           Reference&& reference) {
  PastePair pair;
  pair.offer({tree.url(item)});
  PullFigures figures;
  int round = 0;
  int referenceRuns = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string referenceFolder = "reference-" + std::to_string(round);
    tree.folder(referenceFolder);
    const double seconds = reference(tree.path(item).string(), tree.path(referenceFolder).string());
    if (seconds > 0) {
      figures.referenceSeconds += seconds;
      ++referenceRuns;
    }
    std::filesystem::remove_all(tree.path(referenceFolder));
    const std::string folder = "dest-" + std::to_string(round++);
    tree.folder(folder);
    const double cpuBefore = processCpuSeconds();
    const double switchesBefore = processContextSwitches();
    const auto start = std::chrono::steady_clock::now();
    state.ResumeTiming();
    if (!pair.pull(tree.url(folder))) state.SkipWithError("the pull failed");
    state.PauseTiming();
    figures.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.cpuSeconds += processCpuSeconds() - cpuBefore;
    figures.contextSwitches += processContextSwitches() - switchesBefore;
    std::filesystem::remove_all(tree.path(folder));
    state.ResumeTiming();
  }
  if (referenceRuns > 0) figures.referenceSeconds /= referenceRuns;
  if (round > 0) figures.seconds /= round;
  return figures;
}

void BM_PullOneGibibyteFile(benchmark::State& state) {
  testing::TempTree tree;
  {
    const std::string block(1 << 20, 'b');
    std::ofstream out(tree.path("large.bin"), std::ios::binary);
    for (std::uint64_t done = 0; done < kLargeBytes; done += block.size()) out.write(block.data(), block.size());
  }
  const bench::SshReference ssh;
  const PullFigures figures = pullRepeatedly(
      state, tree, "large.bin",
      [&](const std::string& from, const std::string& to) { return ssh.available() ? ssh.scp(from, to) : 0.0; });
  const double gigabytes = static_cast<double>(state.iterations() * kLargeBytes) / 1e9;
  state.counters["MBps"] = benchmark::Counter(gigabytes * 1e3, benchmark::Counter::kIsRate);
  state.counters["scp_MBps"] = figures.referenceSeconds > 0 ? kLargeBytes / 1e6 / figures.referenceSeconds : 0;
  state.counters["goal_MBps"] = kGoalMegabytesPerSecond;
  state.counters["cpu_s_per_GB"] = figures.cpuSeconds / gigabytes;
  state.counters["limit_cpu_s_per_GB"] = kLimitCpuSecondsPerGigabyte;
}

void BM_PullTenThousandFileTree(benchmark::State& state) {
  testing::TempTree tree;
  const std::string content(1024, 'q');
  for (int folder = 0; folder < kFolders; ++folder)
    for (int file = 0; file < kFilesPerFolder; ++file)
      tree.file("tree/folder " + std::to_string(folder) + "/file " + std::to_string(file) + ".txt", content);
  const bench::SshReference ssh;
  const PullFigures figures = pullRepeatedly(state, tree, "tree", [&](const std::string& from, const std::string& to) {
    return ssh.available() ? ssh.rsync(from, to) : 0.0;
  });
  state.counters["s"] = figures.seconds;
  state.counters["rsync_s"] = figures.referenceSeconds;
  state.counters["limit_s"] = figures.referenceSeconds * kLimitRsyncRatio;
  state.counters["files_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kFolders * kFilesPerFolder), benchmark::Counter::kIsRate);
  state.counters["goal_files_per_s"] = kGoalFilesPerSecond;
  // Breakdown, less sensitive to the machine's load than the time: CPU
  // seconds per pull and the threads' context switches per file.
  const double files = static_cast<double>(state.iterations() * kFolders * kFilesPerFolder);
  state.counters["cpu_s"] = figures.cpuSeconds / static_cast<double>(state.iterations());
  state.counters["switches_per_file"] = figures.contextSwitches / files;
}

BENCHMARK(BM_PullOneGibibyteFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PullTenThousandFileTree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
}  // namespace quandrel

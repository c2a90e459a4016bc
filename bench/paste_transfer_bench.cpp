// bench-links: quandrel_paste quandrel_fileio quandrel_diagnostics quandrel_wire quandrel_core quandrel_runtime
// Pulling a selection between two paste engines on their own queues, joined
// by loopback lanes: each message is encoded as the file lane's JSON, carried
// to a lane thread of the other side, decoded and handed to the engine there,
// which writes it before the lane takes the next one (as on the real lane;
// TLS and the network are not part of this figure). The pasting side answers
// every entry (decisions on), so each item costs a round trip.
//
// Two selections, on /dev/shm when available: one 1 GiB file, and a tree of
// 10,000 files of 1 KiB in 100 folders.
// Goals (the paste rules set no speed), printed beside the figures:
// - a large file at 117 MB/s or more, a gigabit link's payload, so the
//   engines never hold back a gigabit lane;
// - 1,000 small files per second or more, so a 10,000-file folder pastes in
//   under 10 s.

#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/diagnostics/diagnostic_recorder.h"
#include "engine/fileio/temp_tree_test_support.h"
#include "engine/paste/demand_file_transfer.h"
#include "runtime/engine_queue.h"
#include "runtime/main_queue.h"
#include "runtime/serial_queue.h"

namespace quandrel {
namespace {

constexpr double kGoalMegabytesPerSecond = 117;
constexpr double kGoalFilesPerSecond = 1000;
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

void pullRepeatedly(benchmark::State& state, const testing::TempTree& tree, const std::string& item) {
  PastePair pair;
  pair.offer({tree.url(item)});
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = "dest-" + std::to_string(round++);
    tree.folder(folder);
    state.ResumeTiming();
    if (!pair.pull(tree.url(folder))) state.SkipWithError("the pull failed");
    state.PauseTiming();
    std::filesystem::remove_all(tree.path(folder));
    state.ResumeTiming();
  }
}

void BM_PullOneGibibyteFile(benchmark::State& state) {
  testing::TempTree tree;
  {
    const std::string block(1 << 20, 'b');
    std::ofstream out(tree.path("large.bin"), std::ios::binary);
    for (std::uint64_t done = 0; done < kLargeBytes; done += block.size()) out.write(block.data(), block.size());
  }
  pullRepeatedly(state, tree, "large.bin");
  state.counters["MBps"] = benchmark::Counter(static_cast<double>(state.iterations() * kLargeBytes) / 1e6,
                                              benchmark::Counter::kIsRate);
  state.counters["goal_MBps"] = kGoalMegabytesPerSecond;
}

void BM_PullTenThousandFileTree(benchmark::State& state) {
  testing::TempTree tree;
  const std::string content(1024, 'q');
  for (int folder = 0; folder < kFolders; ++folder)
    for (int file = 0; file < kFilesPerFolder; ++file)
      tree.file("tree/folder " + std::to_string(folder) + "/file " + std::to_string(file) + ".txt", content);
  pullRepeatedly(state, tree, "tree");
  state.counters["files_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kFolders * kFilesPerFolder), benchmark::Counter::kIsRate);
  state.counters["goal_files_per_s"] = kGoalFilesPerSecond;
}

BENCHMARK(BM_PullOneGibibyteFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PullTenThousandFileTree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
}  // namespace quandrel

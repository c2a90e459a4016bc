// bench-harness: whole-program
// A paste of copied files between two installed programs, as a person gets
// it: each program on a machine of its own (network namespace, veth link,
// Avahi daemon, Xvfb display, session bus), paired, their file lanes TLS 1.3
// over the link. Files copied on a (xclip owning a's CLIPBOARD as a file
// manager's "text/uri-list") are pasted on b with the desktop action "Paste
// from Quandrel" on a folder there; the time runs from that action until b's
// program has placed every item (its log's "Files pasted"). Right after each
// of ours, the peers copy the same selection from a's machine to b's over
// ssh in the same run: rsync and tar piped through ssh for the trees, scp for
// the large file (sshd on b's machine). Every copy lands in a fresh folder,
// checked (untimed) to hold what was copied.
//
// Selections: 10,000 files of 1 KiB in 100 folders, 100,000 files of 1 KiB
// in 1,000 folders, and one 1 GiB file. They and every copy are on /dev/shm
// where there is one, so that a disk's writing back (and a file system worn
// by the runs' many deletions) weighs on none of the copies. Printed beside the goals: each tree
// in at most rsync's time (1.0x), growing linearly (100,000 files cost at
// most ten times what 10,000 cost, as rsync's do); the large file at least
// 1.5 times scp's speed, at most 4 CPU-seconds per GB for both programs
// together. Beside them, per program: CPU seconds, and wake-ups (voluntary
// context switches) per file, the main thread's apart.
//
// QUANDREL_PASTE_BENCH picks selections ("10k", "100k", "1g", comma-
// separated; all by default). Pin it with taskset (four cores) as the
// other whole-program benchmarks. Needs root (the namespaces), the desktop
// tools and the ssh tools of scripts/setup (--bench); skips elsewhere.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/log_watch.h"
#include "bench/program_process.h"
#include "bench/ssh_reference.h"
#include "engine/fileio/file_url.h"
#include "engine/settings/workspace_preferences_store.h"
#include "platform/linux/testing/child_process.h"
#include "tests/e2e/paired_programs.h"

namespace quandrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::AvahiNetwork;
using testing::ChildProcess;
using testing::Identity;
using testing::ProgramSide;
using testing::waitUntil;

constexpr double kLimitRsyncRatio = 1.0;
constexpr double kLimitGrowth = 10.0;
constexpr double kGoalScpSpeedRatio = 1.5;
constexpr double kLimitCpuSecondsPerGigabyte = 4;
constexpr std::size_t kSmallFileBytes = 1024;
constexpr std::uint64_t kLargeBytes = std::uint64_t{1} << 30;
constexpr auto kPastePatience = std::chrono::minutes(10);

std::string fileLaneReady(const std::string& peer) { return "File channel ready peer=" + peer; }
std::string offerArrived(const std::string& peer) { return "Files offered peer=" + peer; }
std::string pasted(const std::string& peer) { return "Files pasted peer=" + peer; }

// Regular files and their bytes under `folder`.
std::pair<std::uint64_t, std::uint64_t> contentOf(const fs::path& folder) {
  std::uint64_t files = 0, bytes = 0;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (!it->is_regular_file()) continue;
    ++files;
    bytes += it->file_size();
  }
  return {files, bytes};
}

// One selection: what is copied and how big it is.
struct Selection {
  std::string label;
  fs::path item;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

// What one copy took, ours or a peer's.
struct Copy {
  double seconds = 0;
  double cpuA = 0, cpuB = 0;  // ours only: each program's CPU seconds
  double wakeUpsA = 0, wakeUpsB = 0;
  double mainWakeUpsA = 0, mainWakeUpsB = 0;
  // The threads of each program that were busiest, by name: CPU seconds and wake-ups.
  std::vector<std::tuple<std::string, double, long long>> busiestA, busiestB;
  bool complete = false;
};

// The threads that used most CPU between two samples, by name, most first,
// with their CPU seconds and wake-ups.
std::vector<std::tuple<std::string, double, long long>> busiest(const bench::ProcessSample& start,
                                                                const bench::ProcessSample& end) {
  std::map<std::string, std::pair<double, long long>> byName;
  for (const auto& [tid, thread] : end.threads) {
    const auto before = start.threads.find(tid);
    const bool old = before != start.threads.end();
    auto& [cpu, woke] = byName[thread.name];
    cpu += thread.cpuSeconds - (old ? before->second.cpuSeconds : 0);
    woke += thread.switches - (old ? before->second.switches : 0);
  }
  std::vector<std::tuple<std::string, double, long long>> sorted;
  for (const auto& [name, spent] : byName) sorted.emplace_back(name, spent.first, spent.second);
  std::ranges::sort(sorted, [](const auto& a, const auto& b) { return std::get<1>(a) > std::get<1>(b); });
  if (sorted.size() > 5) sorted.resize(5);
  return sorted;
}

class PastePrograms : public testing::PairedProgramsTest {
protected:
  void SetUp() override {
    PairedProgramsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!fs::exists("/usr/bin/xclip")) GTEST_SKIP() << "/usr/bin/xclip is missing (scripts/setup installs it)";
  }

  void TearDown() override {
    copier_.reset();
    ssh_.reset();
    PairedProgramsTest::TearDown();
  }

  static bool wanted(const std::string& label) {
    const char* chosen = std::getenv("QUANDREL_PASTE_BENCH");
    if (chosen == nullptr || *chosen == '\0') return true;
    return ("," + std::string(chosen) + ",").find("," + label + ",") != std::string::npos;
  }

  void acceptFilesFromA(const Identity& ida) {
    const WorkspacePreferencesStore store(b_->stateFolder());
    WorkspacePreferences preferences = store.load();
    const auto id = Uuid::fromString(ida.id);
    ASSERT_TRUE(id.has_value());
    PeerPreferences rules = preferences.preferences(*id);
    rules.receiveFiles = true;
    preferences.set(rules, *id);
    store.save(preferences);
  }

  void start(Identity& ida, Identity& idb) {
    ASSERT_NO_FATAL_FAILURE(pair(ida, idb));
    ASSERT_NO_FATAL_FAILURE(acceptFilesFromA(ida));
    a_->startProgram();
    b_->startProgram();
    ASSERT_TRUE(waitUntil([&] { return a_->count(fileLaneReady(idb.id)) > 0 && b_->count(fileLaneReady(ida.id)) > 0; },
                          testing::kProgramPatience))
        << "the file lanes did not connect\n"
        << logs();
    ASSERT_TRUE(waitUntil([&] { return (pidA_ = bench::programPid(*a_)) && (pidB_ = bench::programPid(*b_)); },
                          testing::kProgramPatience))
        << "the programs' processes were not found";
    ssh_.emplace(bench::SshReference::Machines{
        .server = [](const std::vector<std::string>& argv) { return network_->onPeerMachine(argv); },
        .client = [](const std::vector<std::string>& argv) { return network_->onLocalMachine(argv); },
        .address = AvahiNetwork::kPeerAddress});
    if (!ssh_->available()) std::printf("ssh between the machines is unavailable: no peer figures\n");
  }

  Selection tree(const std::string& label, int folders, int filesPerFolder) {
    Selection made{label, source_ / ("tree-" + label)};
    const std::string content(kSmallFileBytes, 'q');
    for (int folder = 0; folder < folders; ++folder) {
      const fs::path at = made.item / ("folder " + std::to_string(folder));
      fs::create_directories(at);
      for (int file = 0; file < filesPerFolder; ++file) {
        std::ofstream(at / ("file " + std::to_string(file) + ".txt"), std::ios::binary) << content;
      }
    }
    made.files = static_cast<std::uint64_t>(folders) * static_cast<std::uint64_t>(filesPerFolder);
    made.bytes = made.files * kSmallFileBytes;
    return made;
  }

  Selection largeFile() {
    Selection made{"1 GiB file", source_ / "large.bin", 1, kLargeBytes};
    std::mt19937 random(7);
    std::vector<char> block(1 << 20);
    for (auto& byte : block) byte = static_cast<char>(random());
    std::ofstream out(made.item, std::ios::binary);
    for (std::uint64_t done = 0; done < kLargeBytes; done += block.size()) {
      // Each MiB differs a little, so nothing along the way sees repeats.
      block[done / block.size() % block.size()] ^= 1;
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    return made;
  }

  // Copies `item` on a as a file manager does, until b has heard of it.
  void copyOnA(const fs::path& item, const Identity& ida) {
    const int offers = b_->count(offerArrived(ida.id));
    const auto url = fileio::fileUrlOfPath(item.string());
    ASSERT_TRUE(url.has_value()) << item;
    const fs::path payload = scratch_ / "copied-uri-list";
    std::ofstream(payload, std::ios::binary) << *url << "\r\n";
    copier_.reset();
    copier_.emplace(testing::clipboardOwnerCommand(a_->display(), "text/uri-list", payload), output_ / "a-xclip.log",
                    true);
    ASSERT_TRUE(waitUntil([&] { return b_->count(offerArrived(ida.id)) > offers; }, testing::kProgramPatience))
        << "b never heard of the copied files\n"
        << logs();
  }

  fs::path freshFolder(const std::string& name) {
    const fs::path folder = files_ / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
  }

  // Our paste of the offer into a fresh folder on b, timed from the desktop
  // action until b's program reports the items placed.
  Copy ours(const Selection& selection, const Identity& ida) {
    const fs::path destination = freshFolder("b-pasted");
    bench::LogWatch log(b_->logFile());
    Copy copy;
    const auto startA = bench::sampleProcess(*pidA_);
    const auto startB = bench::sampleProcess(*pidB_);
    const auto start = Clock::now();
    b_->runInSession({ProgramSide::kProgramName, "--paste-into", destination.string()});
    const bool done = log.await(pasted(ida.id), kPastePatience);
    copy.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto endA = bench::sampleProcess(*pidA_);
    const auto endB = bench::sampleProcess(*pidB_);
    if (startA && startB && endA && endB) {
      copy.cpuA = endA->cpuSeconds - startA->cpuSeconds;
      copy.cpuB = endB->cpuSeconds - startB->cpuSeconds;
      copy.wakeUpsA = static_cast<double>(endA->wakeUpsSince(*startA));
      copy.wakeUpsB = static_cast<double>(endB->wakeUpsSince(*startB));
      copy.mainWakeUpsA = static_cast<double>(endA->wakeUpsSince(*startA, ProgramSide::kProgramName));
      copy.mainWakeUpsB = static_cast<double>(endB->wakeUpsSince(*startB, ProgramSide::kProgramName));
      copy.busiestA = busiest(*startA, *endA);
      copy.busiestB = busiest(*startB, *endB);
    }
    copy.complete = done && contentOf(destination) == std::pair{selection.files, selection.bytes};
    EXPECT_TRUE(copy.complete) << selection.label << ": b's folder does not hold what was copied\n" << logs();
    fs::remove_all(destination);
    return copy;
  }

  // A peer's copy of the selection into a fresh folder on b; nothing when ssh is unavailable.
  std::optional<Copy> peer(const Selection& selection,
                           const std::function<double(const std::string&, const std::string&)>& copier) {
    if (!ssh_ || !ssh_->available()) return std::nullopt;
    const fs::path destination = freshFolder("b-peer");
    Copy copy;
    copy.seconds = copier(selection.item.string(), destination.string());
    copy.complete = copy.seconds > 0 && contentOf(destination) == std::pair{selection.files, selection.bytes};
    EXPECT_TRUE(copy.complete) << selection.label << ": the peer's copy failed";
    fs::remove_all(destination);
    return copy;
  }

  static void printOurs(const Selection& selection, const Copy& copy) {
    const double files = static_cast<double>(std::max<std::uint64_t>(selection.files, 1));
    std::printf("%s, ours: %.3f s; CPU a %.2f s, b %.2f s; wake-ups per file a %.2f (main %.3f), b %.2f (main %.3f)\n",
                selection.label.c_str(), copy.seconds, copy.cpuA, copy.cpuB, copy.wakeUpsA / files,
                copy.mainWakeUpsA / files, copy.wakeUpsB / files, copy.mainWakeUpsB / files);
    for (const auto& [side, threads] : {std::pair{"a", copy.busiestA}, std::pair{"b", copy.busiestB}}) {
      std::printf("  %s's busiest threads (share of a core over the copy, wake-ups per file):", side);
      for (const auto& [name, cpu, woke] : threads)
        std::printf(" %s %.0f%% %.2f;", name.c_str(), 100 * cpu / copy.seconds, static_cast<double>(woke) / files);
      std::printf("\n");
    }
  }

  // A tree: ours, then rsync and tar; the figures beside the limit. Ours' seconds and rsync's.
  std::pair<double, double> measureTree(const Selection& selection, const Identity& ida) {
    copyOnA(selection.item, ida);
    if (HasFatalFailure()) return {};
    const Copy mine = ours(selection, ida);
    const auto rsync = peer(selection,
                            [&](const std::string& from, const std::string& to) { return ssh_->rsync(from, to); });
    const auto tar = peer(selection,
                          [&](const std::string& from, const std::string& to) { return ssh_->tar(from, to); });
    printOurs(selection, mine);
    const double rsyncSeconds = rsync ? rsync->seconds : 0;
    std::printf("%s: ours %.3f s, rsync %.3f s, tar over ssh %.3f s; ours / rsync %.2f (limit %.1f): goal met %s\n",
                selection.label.c_str(), mine.seconds, rsyncSeconds, tar ? tar->seconds : 0.0,
                rsyncSeconds > 0 ? mine.seconds / rsyncSeconds : 0.0, kLimitRsyncRatio,
                rsyncSeconds > 0 && mine.complete && mine.seconds <= rsyncSeconds * kLimitRsyncRatio ? "yes" : "no");
    return {mine.seconds, rsyncSeconds};
  }

  void measureLarge(const Selection& selection, const Identity& ida) {
    copyOnA(selection.item, ida);
    if (HasFatalFailure()) return;
    const Copy mine = ours(selection, ida);
    const auto scp = peer(selection,
                          [&](const std::string& from, const std::string& to) { return ssh_->scp(from, to); });
    printOurs(selection, mine);
    const double megabytes = static_cast<double>(selection.bytes) / 1e6;
    const double ourSpeed = megabytes / mine.seconds;
    const double scpSpeed = scp && scp->seconds > 0 ? megabytes / scp->seconds : 0;
    const double cpuPerGigabyte = (mine.cpuA + mine.cpuB) / (megabytes / 1e3);
    std::printf(
        "%s: ours %.0f MB/s, scp %.0f MB/s; ours / scp %.2f (goal >= %.1f): goal met %s; "
        "CPU %.2f s per GB, both programs (limit %.0f): goal met %s\n",
        selection.label.c_str(), ourSpeed, scpSpeed, scpSpeed > 0 ? ourSpeed / scpSpeed : 0.0, kGoalScpSpeedRatio,
        scpSpeed > 0 && mine.complete && ourSpeed >= kGoalScpSpeedRatio * scpSpeed ? "yes" : "no", cpuPerGigabyte,
        kLimitCpuSecondsPerGigabyte, mine.complete && cpuPerGigabyte <= kLimitCpuSecondsPerGigabyte ? "yes" : "no");
  }

  std::optional<ChildProcess> copier_;
  std::optional<bench::SshReference> ssh_;
  std::optional<int> pidA_, pidB_;
  fs::path source_;
  // Where the selections and the copies are (removed at the end).
  fs::path files_;
};

TEST_F(PastePrograms, SmallFilesAndALargeFile) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(start(ida, idb));
  files_ = scratch_;
  if (char pattern[] = "/dev/shm/quandrel-paste-bench-XXXXXX"; fs::is_directory("/dev/shm") && ::mkdtemp(pattern))
    files_ = pattern;
  std::printf("files on %s\n", files_.c_str());
  struct Remove {
    fs::path folder;
    ~Remove() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } remove{files_ == scratch_ ? fs::path() : files_};
  source_ = files_ / "a-desk";
  fs::create_directories(source_);

  std::optional<std::pair<double, double>> tenThousand, hundredThousand;
  if (wanted("10k")) {
    const Selection selection = tree("10000 x 1 KiB", 100, 100);
    tenThousand = measureTree(selection, ida);
    fs::remove_all(selection.item);
  }
  if (wanted("100k")) {
    const Selection selection = tree("100000 x 1 KiB", 1000, 100);
    hundredThousand = measureTree(selection, ida);
    fs::remove_all(selection.item);
  }
  if (tenThousand && hundredThousand && tenThousand->first > 0) {
    const double growth = hundredThousand->first / tenThousand->first;
    const double rsyncGrowth = tenThousand->second > 0 ? hundredThousand->second / tenThousand->second : 0;
    std::printf("100,000 files cost %.2f times 10,000 (rsync %.2f; limit %.1f): goal met %s\n", growth, rsyncGrowth,
                kLimitGrowth, growth <= kLimitGrowth ? "yes" : "no");
  }
  if (wanted("1g")) {
    const Selection selection = largeFile();
    measureLarge(selection, ida);
    fs::remove_all(selection.item);
  }
}

}  // namespace
}  // namespace quandrel

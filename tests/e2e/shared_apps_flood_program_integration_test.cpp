// A paired computer that floods application-sharing requests does not hold
// back the person's clipboard: b (with a window manager, so it shares its
// applications) trusts a and a crafted peer
// (hostile_app_peer.cpp) that may view and operate b's applications; the
// crafted peer floods b's view lane with catalogue requests (2,500 a second)
// and then with catalogue and window-list requests, pings and update
// metadata requests (8,000 a second), each a new request. Meanwhile the
// person copies texts on b: each must reach a's clipboard within a second,
// and b's program must stay within 20 MB of the memory it used before.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/settings/workspace_preferences_store.h"
#include "engine/transport/device_identity.h"
#include "tests/e2e/paired_programs.h"

namespace quandrel::app_flood {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::ChildProcess;
using testing::Identity;
using testing::readTextFile;
using testing::waitUntil;

constexpr std::string_view kHostileAppPeer = QUANDREL_E2E_HOSTILE_APP_PEER;
constexpr std::chrono::milliseconds kClipboardLimit{1000};
constexpr double kMemoryLimitMB = 20;
constexpr double kFloodSeconds = 10;

std::string clipboardLaneReady(const std::string& peer) { return "Clipboard channel ready peer=" + peer; }

// The resident memory of the process that runs `program`, in MB; none when
// no process runs it.
std::optional<double> residentMB(const fs::path& program) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::error_code error;
    if (fs::read_symlink(entry.path() / "exe", error) != program || error) continue;
    std::istringstream status(readTextFile(entry.path() / "status"));
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
    }
  }
  return std::nullopt;
}

class SharedAppsFloodProgramIntegrationTest : public testing::PairedProgramsTest {
protected:
  void SetUp() override {
    PairedProgramsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!fs::exists("/usr/bin/xclip")) GTEST_SKIP() << "/usr/bin/xclip is missing (scripts/setup installs it)";
  }
  void TearDown() override {
    copiers_.clear();
    PairedProgramsTest::TearDown();
  }

  // b trusts a and the crafted peer, both at a's address, and lets the
  // crafted peer view and operate its applications.
  void trustOnB(const Identity& ida, const Identity& crafted) {
    json::Json peers = json::Json::array();
    for (const auto& [who, name] : {std::pair{&ida, "a"}, std::pair{&crafted, "Crafted"}}) {
      peers.push_back({{"id", who->id},
                       {"name", name},
                       {"certificate", who->certificate},
                       {"allowControl", false},
                       {"hosts", json::Json::array({testing::AvahiNetwork::kLocalAddress})}});
    }
    testing::writePrivateFile(b_->stateFolder() / testing::kPeersFile, peers.dump());
    const WorkspacePreferencesStore store(b_->stateFolder());
    WorkspacePreferences preferences = store.load();
    const auto id = Uuid::fromString(crafted.id);
    ASSERT_TRUE(id.has_value());
    PeerPreferences rules = preferences.preferences(*id);
    rules.shareScreen = true;
    rules.receiveInput = true;
    preferences.set(rules, *id);
    store.save(preferences);
  }

  // The person copies `text` on b; the milliseconds until pasting on a
  // gives it, or none within five seconds.
  std::optional<double> copyOnB(const std::string& text) {
    const fs::path payload = scratch_ / ("copy-" + std::to_string(copiers_.size()));
    std::ofstream(payload) << text;
    const auto copied = Clock::now();
    copiers_.emplace_back(testing::clipboardOwnerCommand(b_->display(), "UTF8_STRING", payload),
                          output_ / ("b-xclip-" + std::to_string(copiers_.size()) + ".log"), true);
    if (!waitUntil([&] { return testing::clipboardContent(a_->display(), "UTF8_STRING", 2) == text; },
                   std::chrono::seconds(5))) {
      return std::nullopt;
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - copied).count();
  }

  // The crafted peer's flood of `rate` messages a second of `mix`, three
  // copies on b during it; what each took, and b's memory growth.
  struct Flood {
    std::vector<std::optional<double>> copies;
    double grownMB = 0;
  };
  Flood flood(const Identity& idb, const fs::path& peerState, double rate, const std::string& mix) {
    Flood result;
    const auto before = residentMB(b_->installedProgram());
    EXPECT_TRUE(before.has_value()) << "b's program is not running";
    const fs::path log = output_ / ("crafted-peer-" + mix + ".log");
    ChildProcess peer(network_->onLocalMachine({std::string(kHostileAppPeer), peerState.string(), idb.id,
                                                idb.certificate, testing::AvahiNetwork::kPeerAddress,
                                                std::to_string(rate), std::to_string(kFloodSeconds), mix}),
                      log, true);
    EXPECT_TRUE(
        waitUntil([&] { return readTextFile(log).find("flooding\n") != std::string::npos; }, testing::kProgramPatience))
        << "the crafted peer never reached b's view lane\n"
        << readTextFile(log) << b_->logTail();
    const auto started = Clock::now();
    double peak = before.value_or(0);
    for (const double at : {2.0, 5.0, 8.0}) {
      while (Clock::now() - started < std::chrono::duration<double>(at)) {
        peak = std::max(peak, residentMB(b_->installedProgram()).value_or(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      result.copies.push_back(copyOnB(mix + " copy at " + std::to_string(at) + " s"));
      peak = std::max(peak, residentMB(b_->installedProgram()).value_or(0));
    }
    EXPECT_TRUE(waitUntil([&] { return readTextFile(log).find("flooded ") != std::string::npos; },
                          std::chrono::seconds(static_cast<int>(kFloodSeconds) + 10)))
        << readTextFile(log);
    result.grownMB = peak - before.value_or(0);
    return result;
  }

  std::vector<ChildProcess> copiers_;
};

TEST_F(SharedAppsFloodProgramIntegrationTest, AFloodOfApplicationRequestsDoesNotHoldBackTheClipboard) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(pair(ida, idb));
  const fs::path peerState = scratch_ / "crafted-peer";
  fs::create_directories(peerState);
  fs::permissions(peerState, fs::perms::owner_all);
  { const DeviceIdentity made(peerState); }
  const auto crafted = testing::readIdentity(peerState);
  ASSERT_TRUE(crafted.has_value());
  ASSERT_NO_FATAL_FAILURE(trustOnB(ida, *crafted));
  // b shares its applications: a window manager runs there.
  ASSERT_NO_FATAL_FAILURE(b_->startWindowManager());
  a_->startProgram();
  b_->startProgram();
  ASSERT_TRUE(
      waitUntil([&] { return a_->count(clipboardLaneReady(idb.id)) > 0 && b_->count(clipboardLaneReady(ida.id)) > 0; },
                testing::kProgramPatience))
      << "the clipboard lanes did not connect\n"
      << logs();
  const auto quiet = copyOnB("a copy before any flood");
  ASSERT_TRUE(quiet.has_value()) << "a copy on b never reached a\n" << logs();
  std::printf("a copied text reached a after %.0f ms without a flood\n", *quiet);

  for (const auto& [rate, mix] :
       {std::pair{2500.0, std::string("catalogue")}, std::pair{8000.0, std::string("mixed")}}) {
    SCOPED_TRACE(mix);
    const Flood result = flood(idb, peerState, rate, mix);
    std::string figures;
    for (const auto& copy : result.copies) {
      figures += copy ? std::to_string(static_cast<int>(*copy)) + " ms " : "never ";
      EXPECT_TRUE(copy && *copy < static_cast<double>(kClipboardLimit.count()))
          << "a copy on b took " << (copy ? std::to_string(*copy) + " ms" : "more than 5 s") << " to reach a";
    }
    std::printf(
        "%s flood, %.0f messages a second: copies reached a after %s(limit %lld ms); b's memory grew %.1f MB "
        "(limit %.0f MB)\n",
        mix.c_str(), rate, figures.c_str(), static_cast<long long>(kClipboardLimit.count()), result.grownMB,
        kMemoryLimitMB);
    EXPECT_LT(result.grownMB, kMemoryLimitMB);
    ASSERT_TRUE(b_->programRunning()) << b_->logTail();
  }
}

}  // namespace
}  // namespace quandrel::app_flood

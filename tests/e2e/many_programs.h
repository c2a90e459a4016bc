#pragma once

// Several installed programs, each on a machine of its own on one bridged
// link (bridged_machines.h), each with its desktop (program_side.h), all
// paired with each other through their trusted-peer files as pairings
// leave them (each computer's address on the link among its hosts) and
// with no cell saved for anyone: what the tests and the benchmark of many
// computers in one workspace share.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/transport/device_identity.h"
#include "tests/e2e/bridged_machines.h"
#include "tests/e2e/paired_programs.h"

namespace quandrel::testing {

class ManyProgramsTest : public ::testing::Test {
protected:
  explicit ManyProgramsTest(int count) : count_(count) {}

  void SetUp() override {
    if (kBuild.empty()) GTEST_SKIP() << "the program quandrel is not part of this build";
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/trayer", "/usr/bin/dbus-run-session", "/usr/bin/nsenter"}) {
      if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is missing (scripts/setup installs it)";
    }
    machines_ = std::make_unique<BridgedMachines>(count_);
    if (!machines_->skipReason().empty()) GTEST_SKIP() << machines_->skipReason();
    output_ = std::filesystem::path(kOutput) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(output_);
    std::filesystem::create_directories(output_);
    char pattern[] = "/tmp/quandrel-many-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    for (int i = 0; i < count_; ++i) {
      const BridgedMachines* machines = machines_.get();
      // Appended, not added up: g++ 12 misreads "m" + a string here.
      std::string label = "m";
      label.append(std::to_string(i));
      sides_.push_back(std::make_unique<ProgramSide>(
          label, [machines, i](const std::vector<std::string>& argv) { return machines->on(i, argv); },
          machines_->busAddress(i), scratch_, output_));
      ASSERT_NO_FATAL_FAILURE(sides_.back()->install(std::string(kCMake), std::filesystem::path(kBuild)));
      ASSERT_NO_FATAL_FAILURE(sides_.back()->startDesktop());
    }
    ASSERT_NO_FATAL_FAILURE(pairAll());
  }

  void TearDown() override {
    // Programs and desktops go before the machines they run on.
    sides_.clear();
    machines_.reset();
    std::error_code ignored;
    if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ignored);
  }

  // Every computer's identity made in its state folder (as its first start
  // makes it), and every computer trusting every other.
  void pairAll() {
    for (const auto& side : sides_) {
      std::filesystem::create_directories(side->stateFolder());
      ::chmod(side->stateFolder().c_str(), 0700);
      DeviceIdentity made(side->stateFolder());
      const auto identity = readIdentity(*side);
      ASSERT_TRUE(identity) << side->label() << " has no identity file";
      identities_.push_back(*identity);
    }
    for (int i = 0; i < count_; ++i) {
      Json peers = Json::array();
      for (int j = 0; j < count_; ++j) {
        if (j == i) continue;
        peers.push_back({{"id", identities_[j].id},
                         {"name", "Computer " + std::to_string(j)},
                         {"certificate", identities_[j].certificate},
                         {"allowControl", false},
                         {"hosts", Json::array({BridgedMachines::address(j)})}});
      }
      ASSERT_NO_FATAL_FAILURE(writePrivateFile(sides_[i]->stateFolder() / kPeersFile, peers.dump()));
    }
  }

  // Starts every program, one right after the other.
  void startAll() {
    for (const auto& side : sides_) side->startProgram();
  }

  // Whether computer `i` has its control channel to every other ready.
  bool connectedToAll(int i) const {
    for (int j = 0; j < count_; ++j) {
      if (j != i && sides_[i]->count(ready(identities_[j].id)) == 0) return false;
    }
    return true;
  }
  bool allConnected() const {
    for (int i = 0; i < count_; ++i) {
      if (!connectedToAll(i)) return false;
    }
    return true;
  }

  // How often computer `i` logged a control channel to another closed, in
  // all and after that channel had first been ready (a channel lost, not a
  // dial that met nobody yet).
  struct Closes {
    int all = 0;
    int afterReady = 0;
  };
  Closes closes(int i) const {
    Closes counted;
    const std::string log = sides_[i]->log();
    for (int j = 0; j < count_; ++j) {
      if (j == i) continue;
      const std::string line = closed(identities_[j].id);
      counted.all += occurrences(log, line);
      const auto firstReady = log.find(ready(identities_[j].id));
      if (firstReady != std::string::npos) counted.afterReady += occurrences(log.substr(firstReady), line);
    }
    return counted;
  }

  // The cell computer `i` saved for computer `j`, if any.
  std::optional<DevicePlacement> savedCell(int i, int j) const {
    const auto id = Uuid::fromString(identities_[j].id);
    if (!id) return std::nullopt;
    try {
      return WorkspacePreferencesStore(sides_[i]->stateFolder()).load().preferences(*id).placement;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  // Both ends of every pair saved cells that mirror each other, and no
  // computer saved two others in one cell.
  ::testing::AssertionResult cellsAgree() const {
    for (int i = 0; i < count_; ++i) {
      std::vector<std::string> used;
      for (int j = 0; j < count_; ++j) {
        if (j == i) continue;
        const auto cell = savedCell(i, j);
        const auto mirror = savedCell(j, i);
        if (!cell || !mirror) return ::testing::AssertionFailure() << "m" << i << " or m" << j << " saved no cell";
        if (std::find(used.begin(), used.end(), cell->rawValue()) != used.end()) {
          return ::testing::AssertionFailure() << "m" << i << " saved two computers in " << cell->rawValue();
        }
        used.push_back(cell->rawValue());
        if (*mirror != cell->opposite()) {
          return ::testing::AssertionFailure() << "m" << i << " keeps m" << j << " at " << cell->rawValue() << ", m"
                                               << j << " keeps m" << i << " at " << mirror->rawValue();
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  std::string logs() const {
    std::string all;
    for (const auto& side : sides_) all += side->logTail();
    return all;
  }

  int count_;
  std::unique_ptr<BridgedMachines> machines_;
  std::filesystem::path output_;
  std::filesystem::path scratch_;
  std::vector<std::unique_ptr<ProgramSide>> sides_;
  std::vector<Identity> identities_;
};

}  // namespace quandrel::testing

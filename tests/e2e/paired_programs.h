#pragma once

// The fixture of the whole-program tests: two computers of a private link
// (local machine "a", peer machine "b"), each with its desktop and the
// program installed (program_side.h), and the steps that make them a pair as
// a pairing leaves them: each side's identity made by a first start, and
// each side's trusted-peer file holding the other.
//
// The including test target defines QUANDREL_E2E_BUILD, QUANDREL_E2E_CMAKE,
// QUANDREL_E2E_OUTPUT and QUANDREL_E2E_WINDOW_READER (tests/e2e/CMakeLists.txt).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pairing/peer_store.h"
#include "engine/transport/device_identity.h"
#include "platform/linux/testing/avahi_network.h"
#include "tests/e2e/program_side.h"

namespace quandrel::testing {

// The build the program is installed from (empty when it has no program)
// and the cmake that installs it, where each test leaves its logs and
// screenshots, and the reader of the windows' accessibility tree.
inline constexpr std::string_view kBuild = QUANDREL_E2E_BUILD;
inline constexpr std::string_view kCMake = QUANDREL_E2E_CMAKE;
inline constexpr std::string_view kOutput = QUANDREL_E2E_OUTPUT;
inline constexpr std::string_view kWindowReader = QUANDREL_E2E_WINDOW_READER;

// A computer's identity as its identity file holds it: its UUID text and its
// certificate (DER, Base64 as stored).
struct Identity {
  std::string id;
  std::string certificate;
};

inline std::optional<Identity> readIdentity(const ProgramSide& side) {
  using Json = nlohmann::json;
  const Json file = Json::parse(readTextFile(side.stateFolder() / DeviceIdentity::kFileName), nullptr, false);
  if (!file.is_object() || !file.contains("id") || !file.contains("certificate")) return std::nullopt;
  if (!file["id"].is_string() || !file["certificate"].is_string()) return std::nullopt;
  return Identity{file["id"].get<std::string>(), file["certificate"].get<std::string>()};
}

class PairedProgramsTest : public AvahiNetworkTest {
protected:
  // Skips, with the reason, where the machines, the program or a desktop
  // tool are missing; otherwise both sides are installed with their desktop
  // up and no program running.
  void SetUp() override {
    AvahiNetworkTest::SetUp();
    if (IsSkipped()) return;
    if (kBuild.empty()) GTEST_SKIP() << "the program quandrel is not part of this build";
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/trayer", "/usr/bin/import", "/usr/bin/xwininfo",
                             "/usr/bin/dbus-run-session", "/usr/bin/nsenter", "/usr/bin/python3"}) {
      if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is missing (scripts/setup installs it)";
    }
    if (std::system("/usr/bin/python3 -c 'import pyatspi' >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "python3-pyatspi is missing (scripts/setup installs it)";
    }
    output_ = std::filesystem::path(kOutput) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(output_);
    std::filesystem::create_directories(output_);
    char pattern[] = "/tmp/quandrel-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;

    ASSERT_NO_FATAL_FAILURE(startBothDaemons());
    a_ = std::make_unique<ProgramSide>(
        "a", [](const std::vector<std::string>& argv) { return network_->onLocalMachine(argv); },
        network_->localBusAddress(), scratch_, output_);
    b_ = std::make_unique<ProgramSide>(
        "b", [](const std::vector<std::string>& argv) { return network_->onPeerMachine(argv); },
        network_->peerBusAddress(), scratch_, output_);
    for (ProgramSide* side : {a_.get(), b_.get()}) {
      ASSERT_NO_FATAL_FAILURE(side->install(std::string(kCMake), std::filesystem::path(kBuild)));
      ASSERT_NO_FATAL_FAILURE(side->startDesktop());
    }
  }

  void TearDown() override {
    // Programs, tray hosts and displays go before the machines they run on.
    a_.reset();
    b_.reset();
    network_->stopDaemons();
    std::error_code ignored;
    if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ignored);
  }

  // Both sides' latest logs, for failure messages.
  std::string logs() const { return a_->logTail() + b_->logTail(); }

  // The side's first start: it makes its identity, then it is quit.
  void makeIdentity(ProgramSide& side, Identity& identity) {
    side.startProgram();
    std::optional<Identity> made;
    ASSERT_TRUE(waitUntil([&] { return (made = readIdentity(side)).has_value(); }, kProgramPatience))
        << side.label() << " made no identity file\n"
        << side.logTail();
    side.quitProgram();
    identity = *made;
  }

  // The side's trusted-peer file as a pairing leaves it, holding `other`
  // under `name` with its address on the link.
  static void trust(ProgramSide& side, const Identity& other, const std::string& name, const std::string& host) {
    nlohmann::json peers = nlohmann::json::array();
    peers.push_back({{"id", other.id},
                     {"name", name},
                     {"certificate", other.certificate},
                     {"allowControl", false},
                     {"hosts", nlohmann::json::array({host})}});
    writePrivateFile(side.stateFolder() / PeerStore::kFileName, peers.dump());
  }

  // Both sides with their identities, each trusting the other under
  // `name`, as a pairing leaves them; neither program running.
  void pair(Identity& ida, Identity& idb, const std::string& name = "Old name") {
    ASSERT_NO_FATAL_FAILURE(makeIdentity(*a_, ida));
    ASSERT_NO_FATAL_FAILURE(makeIdentity(*b_, idb));
    ASSERT_NE(ida.id, idb.id);
    ASSERT_NO_FATAL_FAILURE(trust(*a_, idb, name, AvahiNetwork::kPeerAddress));
    ASSERT_NO_FATAL_FAILURE(trust(*b_, ida, name, AvahiNetwork::kLocalAddress));
  }

  std::filesystem::path output_;
  std::filesystem::path scratch_;
  std::unique_ptr<ProgramSide> a_;
  std::unique_ptr<ProgramSide> b_;
};

}  // namespace quandrel::testing

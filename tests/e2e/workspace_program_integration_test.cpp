// Two installed programs on two computers of a private link, each with its
// own Avahi daemon, display, session bus and home: paired through their
// trusted-peer files, they find each other and connect, confirm the round
// trip and learn each other's names; after one of them crashes they connect
// again once it is back; and once it has forgotten the other, it refuses it
// for as long as it runs.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pairing/peer_store.h"
#include "engine/settings/workspace_preferences_store.h"
#include "platform/linux/testing/avahi_network.h"
#include "tests/e2e/paired_programs.h"

namespace quandrel {
namespace {

using testing::AvahiNetwork;
using testing::kDesktopPatience;
using testing::kProgramPatience;
using testing::kWindowReader;
using testing::ProgramSide;
using testing::readTextFile;
using testing::waitUntil;
using Json = nlohmann::json;
using testing::closed;
using testing::Identity;
using testing::kPeersFile;
using testing::kPreferencesFile;
using testing::kWindowReader;
using testing::ready;
using testing::roundTrip;

// A forgotten computer is watched knocking at least this long, and until it
// has dialled a few times (its retries back off to about 10 s apart).
constexpr std::chrono::seconds kRefusalWatch{20};
constexpr long kRefusedDials = 2;
constexpr std::chrono::milliseconds kRefusalPatience{90000};

// What the workspace window's display arrangement shows for a paired
// computer: its card's cell is a button named by the computer, its place and
// its state.
constexpr const char* kConnected = "Connected";
constexpr const char* kNotConnected = "Offline";
constexpr std::string_view kCellRole = "push button: ";

// The name under which the side's trusted-peer file keeps `peer`.
std::optional<std::string> trustedName(const ProgramSide& side, const std::string& peer) {
  const Json peers = Json::parse(readTextFile(side.stateFolder() / kPeersFile), nullptr, false);
  if (!peers.is_array()) return std::nullopt;
  for (const auto& record : peers) {
    if (record.is_object() && record.value("id", "") == peer && record.contains("name") && record["name"].is_string()) {
      return record["name"].get<std::string>();
    }
  }
  return std::nullopt;
}

// The name's parts, as the arrangement joins them with ", ".
std::vector<std::string> cellParts(const std::string& name) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at = name.find(", "); at != std::string::npos; at = name.find(", ", from)) {
    parts.push_back(name.substr(from, at - from));
    from = at + 2;
  }
  parts.push_back(name.substr(from));
  return parts;
}

// The paired computers' cards in the workspace window's arrangement, in
// reading order: each card's parts (its names, its place, its state last),
// from the window's text.
std::vector<std::vector<std::string>> pairedList(const std::string& windowText) {
  std::istringstream lines(windowText);
  std::string line;
  std::vector<std::vector<std::string>> cards;
  while (std::getline(lines, line)) {
    const std::size_t at = line.find(kCellRole);
    if (at == std::string::npos) continue;
    auto parts = cellParts(line.substr(at + kCellRole.size()));
    if (parts.back() == kConnected || parts.back() == kNotConnected) cards.push_back(std::move(parts));
  }
  return cards;
}

// Whether the side's window shows `name`'s card in `state`.
bool listsPeer(const ProgramSide& side, const std::string& name, const std::string& state) {
  for (const auto& parts : pairedList(side.windowText(std::filesystem::path(kWindowReader)))) {
    if (parts.back() == state && std::find(parts.begin(), parts.end(), name) != parts.end()) return true;
  }
  return false;
}

// The side's paired computers as one line, for failure messages.
std::string shownList(const ProgramSide& side) {
  std::string shown = side.label() + " shows:";
  for (const auto& parts : pairedList(side.windowText(std::filesystem::path(kWindowReader)))) {
    shown += " [";
    for (const auto& part : parts) shown += part + (&part == &parts.back() ? "]" : ", ");
  }
  return shown + "\n";
}

// TCP connections accepted so far in the network of process `inMachine`
// (PassiveOpens of its /proc/net/snmp): every dial that reached a listener
// there, admitted or refused after the handshake.
long acceptedConnections(pid_t inMachine) {
  std::istringstream lines(readTextFile("/proc/" + std::to_string(inMachine) + "/net/snmp"));
  std::string names, values, line;
  while (std::getline(lines, line)) {
    if (line.rfind("Tcp:", 0) != 0) continue;
    if (names.empty()) {
      names = line;
    } else {
      values = line;
      break;
    }
  }
  std::istringstream nameWords(names), valueWords(values);
  std::string name, value;
  while (nameWords >> name && valueWords >> value) {
    if (name == "PassiveOpens") return std::stol(value);
  }
  return -1;
}

class WorkspaceProgramIntegrationTest : public testing::PairedProgramsTest {
protected:
  // The side's files as forgetting `peer` in the program leaves them: the
  // peer's settings leave the workspace preferences (which are written
  // either way), and the peer leaves the trusted-peer file.
  static void forget(ProgramSide& side, const std::string& peer) {
    const std::filesystem::path preferencesFile = side.stateFolder() / kPreferencesFile;
    Json preferences = Json{{"version", WorkspacePreferences::currentVersion}, {"peers", Json::object()}};
    if (std::filesystem::exists(preferencesFile)) {
      preferences = Json::parse(readTextFile(preferencesFile), nullptr, false);
      ASSERT_TRUE(preferences.is_object()) << "unreadable " << preferencesFile;
      if (preferences.contains("peers")) preferences["peers"].erase(peer);
      if (preferences.contains("closedLidAwakePeers") && preferences["closedLidAwakePeers"].is_array()) {
        auto& claims = preferences["closedLidAwakePeers"];
        for (auto at = claims.begin(); at != claims.end();) at = *at == peer ? claims.erase(at) : at + 1;
      }
    }
    ASSERT_NO_FATAL_FAILURE(testing::writePrivateFile(preferencesFile, preferences.dump()));

    Json peers = Json::parse(readTextFile(side.stateFolder() / kPeersFile), nullptr, false);
    ASSERT_TRUE(peers.is_array());
    Json kept = Json::array();
    for (const auto& record : peers) {
      if (!record.is_object() || record.value("id", "") != peer) kept.push_back(record);
    }
    ASSERT_NO_FATAL_FAILURE(testing::writePrivateFile(side.stateFolder() / kPeersFile, kept.dump()));
  }

};

TEST_F(WorkspaceProgramIntegrationTest, PairedComputersConnectRecoverFromACrashAndRefuseOnceForgotten) {
  ProgramSide& a = *a_;
  ProgramSide& b = *b_;

  // Paired earlier, under names both have changed since; both find each
  // other across the link and connect on the control lane.
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startPaired(ida, idb));
  // The ping each sends on connecting comes back as a pong.
  EXPECT_TRUE(waitUntil([&] { return a.count(roundTrip(idb.id)) > 0 && b.count(roundTrip(ida.id)) > 0; },
                        kProgramPatience))
      << logs();
  // Each announced its name with its metadata, and the other keeps it: each
  // trusted-peer file now calls the other by its host name.
  EXPECT_TRUE(waitUntil(
      [&] {
        return trustedName(a, idb.id) == AvahiNetwork::kPeerHostName &&
               trustedName(b, ida.id) == AvahiNetwork::kLocalHostName;
      },
      kProgramPatience))
      << "a calls b \"" << trustedName(a, idb.id).value_or("(missing)") << "\", b calls a \""
      << trustedName(b, ida.id).value_or("(missing)") << "\"";
  // What each person sees: the other computer listed as connected, under
  // its new name, and the program's icon in the tray.
  EXPECT_TRUE(waitUntil(
      [&] {
        return listsPeer(a, AvahiNetwork::kPeerHostName, kConnected) &&
               listsPeer(b, AvahiNetwork::kLocalHostName, kConnected);
      },
      kProgramPatience))
      << shownList(a) << shownList(b);
  EXPECT_TRUE(waitUntil([&] { return a.trayIcons() > 0 && b.trayIcons() > 0; }, kDesktopPatience))
      << "tray icons: a " << a.trayIcons() << ", b " << b.trayIcons();
  a.screenshot("connected");
  b.screenshot("connected");

  // b crashes: a sees the channel close, and once b is back both connect again.
  const int readyOnA = a.count(ready(idb.id));
  const int roundTripsOnA = a.count(roundTrip(idb.id));
  const int closedOnA = a.count(closed(idb.id));
  ASSERT_NO_FATAL_FAILURE(b.killProgram());
  EXPECT_TRUE(waitUntil([&] { return a.count(closed(idb.id)) > closedOnA; }, kProgramPatience))
      << "a did not notice b's crash\n"
      << logs();
  EXPECT_TRUE(waitUntil([&] { return listsPeer(a, AvahiNetwork::kPeerHostName, kNotConnected); }, kProgramPatience))
      << shownList(a);
  b.startProgram();
  ASSERT_TRUE(waitUntil([&] { return a.count(ready(idb.id)) > readyOnA && b.count(ready(ida.id)) > 0; },
                        kProgramPatience))
      << "the computers did not connect again after b's restart\n"
      << logs();
  EXPECT_TRUE(waitUntil([&] { return a.count(roundTrip(idb.id)) > roundTripsOnA && b.count(roundTrip(ida.id)) > 0; },
                        kProgramPatience))
      << logs();
  EXPECT_TRUE(waitUntil(
      [&] {
        return listsPeer(a, AvahiNetwork::kPeerHostName, kConnected) &&
               listsPeer(b, AvahiNetwork::kLocalHostName, kConnected);
      },
      kProgramPatience))
      << shownList(a) << shownList(b);

  // b forgets a (b is quit, its files left as forgetting leaves them) and
  // starts again. a still trusts b and keeps dialling it; b refuses every
  // attempt for as long as it is watched.
  const int closedBeforeQuit = a.count(closed(idb.id));
  b.quitProgram();
  ASSERT_TRUE(waitUntil([&] { return a.count(closed(idb.id)) > closedBeforeQuit; }, kProgramPatience))
      << "a did not notice b quitting\n"
      << logs();
  ASSERT_NO_FATAL_FAILURE(forget(b, ida.id));
  const int readyBeforeForgetting = a.count(ready(idb.id));
  const pid_t onB = network_->peerDaemon().pid();
  const long acceptedBefore = acceptedConnections(onB);
  const auto watchStart = std::chrono::steady_clock::now();
  b.startProgram();
  waitUntil(
      [&] {
        const bool connected = a.count(ready(idb.id)) > readyBeforeForgetting || b.count(ready(ida.id)) > 0;
        const bool watched = std::chrono::steady_clock::now() - watchStart >= kRefusalWatch &&
                             acceptedConnections(onB) - acceptedBefore >= kRefusedDials;
        return connected || watched;
      },
      kRefusalPatience);
  EXPECT_EQ(a.count(ready(idb.id)), readyBeforeForgetting) << "b admitted the computer it forgot\n" << logs();
  EXPECT_EQ(b.count(ready(ida.id)), 0) << "b connected to the computer it forgot\n" << logs();
  EXPECT_TRUE(b.programRunning()) << "b did not keep running\n" << logs();
  EXPECT_GE(acceptedConnections(onB) - acceptedBefore, kRefusedDials)
      << "a did not dial b while forgotten, so no refusal was seen\n"
      << logs();
  // What the people see: b lists nobody, a lists b as not connected.
  EXPECT_TRUE(waitUntil([&] { return pairedList(b.windowText(std::filesystem::path(kWindowReader))).empty(); },
                        kProgramPatience))
      << b.windowText(std::filesystem::path(kWindowReader));
  EXPECT_TRUE(listsPeer(a, AvahiNetwork::kPeerHostName, kNotConnected)) << shownList(a);
  a.screenshot("forgotten");
  b.screenshot("forgotten");
}

}  // namespace
}  // namespace quandrel

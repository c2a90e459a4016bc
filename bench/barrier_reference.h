#pragma once

// The reference the pointer motion benchmark measures beside its own
// figures: barrier's server on one virtual display (Xvfb) and its client on
// another, of the benchmark's size, the client placed right of the server,
// over loopback, in the same run and on the same cores (the benchmark's
// own, which they inherit). Both run as a person sets them up: with their
// default encryption (TLS with each side's certificate trusted by the other,
// what barrier's first connection asks a person to confirm), their log at
// its usual level, no tray. With `nested`, the server's display is nested
// (Xephyr) in a display of its own, as the benchmark's own controlling side
// is, so a mouse moved there (`inputDisplay`) reaches barrier through the
// same two display servers that ours passes. Where barrier or openssl is missing
// (scripts/setup --bench installs them) the reference is unavailable and its
// figures are left out.

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/linux/testing/child_process.h"
#include "platform/linux/testing/display_number.h"
#include "tests/e2e/program_side.h"

namespace quandrel::bench {

class BarrierReference {
public:
  static constexpr const char* kServer = "/usr/bin/barriers";
  static constexpr const char* kClient = "/usr/bin/barrierc";
  static constexpr const char* kOpenssl = "/usr/bin/openssl";
  // The screen names in barrier's configuration.
  static constexpr const char* kServerScreen = "a";
  static constexpr const char* kClientScreen = "b";

  // Starts both displays, the server and the client, and waits until the
  // client is connected; `output` receives their logs and profiles. Check
  // `available()`.
  BarrierReference(int width, int height, const std::filesystem::path& output, bool nested = false) {
    namespace fs = std::filesystem;
    if (!fs::exists(kServer) || !fs::exists(kClient) || !fs::exists(kOpenssl)) {
      missing_ = true;
      return;
    }
    const fs::path folder = output / (nested ? "barrier-nested" : "barrier");
    fs::remove_all(folder);
    const fs::path serverProfile = folder / "server";
    const fs::path clientProfile = folder / "client";
    if (!makeProfile(serverProfile) || !makeProfile(clientProfile)) return;
    // Each side trusts the other's certificate, as a person confirms it.
    testing::writeTextFile(clientProfile / "SSL/Fingerprints/TrustedServers.txt", fingerprint(serverProfile) + "\n");
    testing::writeTextFile(serverProfile / "SSL/Fingerprints/TrustedClients.txt", fingerprint(clientProfile) + "\n");
    const fs::path configuration = folder / "barrier.conf";
    testing::writeTextFile(configuration, std::string("section: screens\n  ") + kServerScreen + ":\n  " +
                                              kClientScreen + ":\nend\nsection: links\n  " + kServerScreen +
                                              ":\n    right = " + kClientScreen + "\n  " + kClientScreen +
                                              ":\n    left = " + kServerScreen + "\nend\n");

    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    if (nested) {
      if (!startDisplay(outerNumber_, outerDisplay_, {"Xvfb", "-screen", "0", screen}, {}, folder / "outer-xvfb.log") ||
          !startDisplay(serverNumber_, serverDisplay_,
                        {"Xephyr", "-screen", std::to_string(width) + "x" + std::to_string(height)},
                        outerNumber_.name(), folder / "server-xephyr.log")) {
        return;
      }
    } else if (!startDisplay(serverNumber_, serverDisplay_, {"Xvfb", "-screen", "0", screen}, {},
                             folder / "server-xvfb.log")) {
      return;
    }
    if (!startDisplay(clientNumber_, clientDisplay_, {"Xvfb", "-screen", "0", screen}, {},
                      folder / "client-xvfb.log")) {
      return;
    }
    std::random_device random;
    const std::string address = "127.0.0.1:" + std::to_string(std::uniform_int_distribution<int>(20000, 60000)(random));
    serverLog_ = folder / "barriers.log";
    const fs::path& serverLog = serverLog_;
    server_ = testing::ChildProcess(
        {"env", "HOME=" + serverProfile.string(), kServer, "--no-daemon", "--no-restart", "--no-tray", "--name",
         kServerScreen, "--address", address, "--config", configuration.string(), "--display", serverNumber_.name(),
         "--profile-dir", serverProfile.string()},
        serverLog);
    if (!testing::waitUntil(
            [&] { return testing::readTextFile(serverLog).find("waiting for clients") != std::string::npos; })) {
      return;
    }
    client_ = testing::ChildProcess(
        {"env", "HOME=" + clientProfile.string(), kClient, "--no-daemon", "--no-restart", "--no-tray", "--name",
         kClientScreen, "--display", clientNumber_.name(), "--profile-dir", clientProfile.string(), address},
        folder / "barrierc.log");
    const std::string connected = std::string("client \"") + kClientScreen + "\" has connected";
    available_ = testing::waitUntil(
                     [&] { return testing::readTextFile(serverLog).find(connected) != std::string::npos; }) &&
                 server_.running() && client_.running();
  }

  bool available() const { return available_; }
  // Why it is not: the programs are not installed (else they did not start).
  bool missing() const { return missing_; }
  // The server's display and the client's.
  std::string serverDisplay() const { return serverNumber_.name(); }
  // Where the person's mouse is: the server's display, or the one it is
  // nested in.
  std::string inputDisplay() const { return outerNumber_.number() >= 0 ? outerNumber_.name() : serverNumber_.name(); }
  std::string clientDisplay() const { return clientNumber_.name(); }
  // Whether the server has logged the pointer's switch to the client.
  bool switchedToClient() const {
    return testing::readTextFile(serverLog_).find(std::string("to \"") + kClientScreen + "\"") != std::string::npos;
  }

private:
  // A profile folder with a certificate of its own, as barrier's first start
  // makes one.
  static bool makeProfile(const std::filesystem::path& profile) {
    std::filesystem::create_directories(profile / "SSL/Fingerprints");
    const std::string pem = (profile / "SSL/Barrier.pem").string();
    testing::commandOutput(testing::shellLine({kOpenssl, "req", "-x509", "-nodes", "-days", "30", "-subj",
                                               "/CN=Barrier", "-newkey", "rsa:2048", "-keyout", pem, "-out", pem}) +
                           " 2>/dev/null");
    return std::filesystem::exists(pem);
  }

  // The certificate's fingerprint as barrier keeps trusted ones:
  // "v2:sha256:" and the lower-case hexadecimal digest.
  static std::string fingerprint(const std::filesystem::path& profile) {
    const std::string line = testing::commandOutput(testing::shellLine(
        {kOpenssl, "x509", "-noout", "-fingerprint", "-sha256", "-in", (profile / "SSL/Barrier.pem").string()}));
    std::string digest;
    for (char c : line.substr(line.find('=') + 1)) {
      if (std::isxdigit(static_cast<unsigned char>(c)) != 0) {
        digest += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
    }
    return "v2:sha256:" + digest;
  }

  // `server` is the display server's program and its options, started on a
  // free display number (inside `outer` when given).
  static bool startDisplay(testing::DisplayNumber& number, testing::ChildProcess& server,
                           std::vector<std::string> program, const std::string& outer,
                           const std::filesystem::path& log) {
    if (!number.takeAny()) return false;
    program.insert(program.begin() + 1, {number.name(), "-nolisten", "tcp"});
    if (!outer.empty()) program.insert(program.begin(), {"env", "DISPLAY=" + outer});
    server = testing::ChildProcess(program, log);
    return testing::waitUntil([&] { return number.serverListening() || !server.running(); }) && server.running();
  }

  bool available_ = false;
  bool missing_ = false;
  std::filesystem::path serverLog_;
  // Declared before the servers on them, which go first.
  testing::DisplayNumber outerNumber_;
  testing::DisplayNumber serverNumber_;
  testing::DisplayNumber clientNumber_;
  testing::ChildProcess outerDisplay_;
  testing::ChildProcess serverDisplay_;
  testing::ChildProcess clientDisplay_;
  testing::ChildProcess server_;
  testing::ChildProcess client_;
};

}  // namespace quandrel::bench

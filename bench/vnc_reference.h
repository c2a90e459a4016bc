#pragma once

// The reference the remote screen benchmark measures beside its own figures:
// x11vnc sharing a display of its own and TigerVNC's viewer (vncviewer)
// showing it full screen on another, both virtual displays (Xvfb) of the
// benchmark's size, over loopback, in the same run and on the same cores
// (the benchmark's own, which they inherit). Both run as a person starts
// them, with their defaults: no password, the viewer's settings read from a
// home of its own. Where x11vnc or vncviewer is missing (scripts/setup
// --bench installs them) the reference is unavailable and its figures are
// left out.

#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "bench/program_cpu.h"
#include "platform/linux/testing/child_process.h"
#include "platform/linux/testing/display_number.h"

namespace quandrel::bench {

class VncReference {
public:
  static constexpr const char* kServer = "/usr/bin/x11vnc";
  static constexpr const char* kViewer = "/usr/bin/vncviewer";

  // Starts both displays, the server and the viewer; `output` receives
  // their logs. Check `available()`.
  VncReference(int width, int height, const std::filesystem::path& output) {
    namespace fs = std::filesystem;
    if (!fs::exists(kServer) || !fs::exists(kViewer)) {
      missing_ = true;
      return;
    }
    fs::create_directories(output);
    home_ = output / "vnc-viewer-home";
    fs::create_directories(home_);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    if (!startDisplay(sharedNumber_, sharedServer_, screen, output / "vnc-shared-xvfb.log") ||
        !startDisplay(viewedNumber_, viewedServer_, screen, output / "vnc-viewed-xvfb.log")) {
      return;
    }
    std::random_device random;
    const int port = std::uniform_int_distribution<int>(20000, 60000)(random);
    server_ = testing::ChildProcess({kServer, "-display", sharedNumber_.name(), "-rfbport", std::to_string(port),
                                     "-localhost", "-nopw", "-forever", "-shared"},
                                    output / "vnc-x11vnc.log");
    // x11vnc prints the port it listens on once it does.
    if (!testing::waitUntil([&] {
          return testing::readTextFile(output / "vnc-x11vnc.log").find("PORT=" + std::to_string(port)) !=
                 std::string::npos;
        })) {
      return;
    }
    viewer_ = testing::ChildProcess({"env", "HOME=" + home_.string(), "DISPLAY=" + viewedNumber_.name(), kViewer,
                                     "-FullScreen", "-SecurityTypes", "None", "localhost::" + std::to_string(port)},
                                    output / "vnc-viewer.log");
    available_ = viewer_.running() && server_.running();
  }

  bool available() const { return available_; }
  // Why it is not: the programs are not installed (else they did not start).
  bool missing() const { return missing_; }
  // The display x11vnc shares, and the one the viewer shows it on.
  std::string sharedDisplay() const { return sharedNumber_.name(); }
  std::string viewedDisplay() const { return viewedNumber_.name(); }
  std::optional<double> serverCpuSeconds() const { return processCpuSeconds(server_.pid()); }
  // The viewer runs under `env`, which it replaces (exec): same process.
  std::optional<double> viewerCpuSeconds() const { return processCpuSeconds(viewer_.pid()); }

private:
  static bool startDisplay(testing::DisplayNumber& number, testing::ChildProcess& server, const std::string& screen,
                           const std::filesystem::path& log) {
    if (!number.takeAny()) return false;
    server = testing::ChildProcess({"Xvfb", number.name(), "-nolisten", "tcp", "-screen", "0", screen}, log);
    return testing::waitUntil([&] { return number.serverListening() || !server.running(); }) && server.running();
  }

  bool available_ = false;
  bool missing_ = false;
  std::filesystem::path home_;
  // Declared before the servers on them, which go first.
  testing::DisplayNumber sharedNumber_;
  testing::DisplayNumber viewedNumber_;
  testing::ChildProcess sharedServer_;
  testing::ChildProcess viewedServer_;
  testing::ChildProcess server_;
  testing::ChildProcess viewer_;
};

}  // namespace quandrel::bench

#pragma once

// A virtual X server (Xvfb) of a test's own: it reserves a free display
// number, can be ended to take the display away from the code under test, and
// started again on the same number. It ends when this object goes (and dies
// with the test process).

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux/testing/child_process.h"
#include "platform/linux/testing/display_number.h"

namespace quandrel::testing {

inline constexpr const char* kXvfb = "Xvfb";

// Whether Xvfb can be started here: tests skip with a message when not.
inline bool xvfbInstalled() {
  for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    if (::access((std::string(folder) + "/" + kXvfb).c_str(), X_OK) == 0) return true;
  }
  return false;
}

class VirtualDisplay {
public:
  // Starts the server, its files in `folder`, with `options` added to its
  // command line (such as "-extension", "XTEST"); `problem` says why when
  // it did not come up.
  //
  // The display number is reserved for this object's whole life, not only
  // while its server runs: a test that ends the server and starts it again
  // must find the number still free (see DisplayNumber).
  VirtualDisplay(const std::filesystem::path& folder, std::string& problem, std::vector<std::string> options = {})
      : folder_(folder), options_(std::move(options)) {
    for (int tried = 0; tried < DisplayNumber::kCount; ++tried) {
      if (!number_.take(DisplayNumber::candidate(tried))) continue;
      if (restart()) return;
      server_.stop();
      number_.release();
    }
    problem = "Xvfb did not start: " + readTextFile(log());
  }
  ~VirtualDisplay() { server_.stop(); }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N", as DISPLAY names it.
  std::string name() const { return number_.name(); }

  // Ends the server: every client loses its connection.
  void end() {
    server_.stop();
    waitUntil([&] { return !number_.serverListening(); });
  }

  // Starts the server again on the same number; false when it did not come.
  bool restart() {
    std::vector<std::string> command = {kXvfb, name(), "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
    command.insert(command.end(), options_.begin(), options_.end());
    server_ = ChildProcess(command, log(), true);
    return waitUntil([&] { return number_.serverListening() || !server_.running(); }) && server_.running();
  }

  std::filesystem::path log() const { return folder_ / "xvfb.log"; }

private:
  std::filesystem::path folder_;
  std::vector<std::string> options_;
  DisplayNumber number_;  // declared before the server, which goes first
  ChildProcess server_;
};

}  // namespace quandrel::testing

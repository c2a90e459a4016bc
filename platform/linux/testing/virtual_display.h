#pragma once

// A virtual X server (Xvfb) of a test's own: it picks a free display number,
// can be ended to take the display away from the code under test, and
// started again on the same number. It ends when this object goes (and dies
// with the test process).

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux/testing/child_process.h"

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
  VirtualDisplay(const std::filesystem::path& folder, std::string& problem, std::vector<std::string> options = {})
      : folder_(folder), options_(std::move(options)) {
    const std::filesystem::path numberFile = folder_ / "display-number";
    std::error_code ignored;
    std::filesystem::remove(numberFile, ignored);
    // -displayfd: the server picks a free number and writes it to fd 3.
    std::vector<std::string> command = {"sh", "-c",
                                        "exec Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp \"$@\" 3>\"$0\"",
                                        numberFile.string()};
    command.insert(command.end(), options_.begin(), options_.end());
    server_ = ChildProcess(command, log(), true);
    const bool up = waitUntil([&] {
      const std::string number = readTextFile(numberFile);
      if (number.empty() || number.back() != '\n') return false;
      number_ = std::stoi(number);
      return socketExists();
    });
    if (!up) problem = "Xvfb did not start: " + readTextFile(log());
  }

  // ":N", as DISPLAY names it.
  std::string name() const { return ":" + std::to_string(number_); }

  // Ends the server: every client loses its connection.
  void end() {
    server_.stop();
    waitUntil([&] { return !socketExists(); });
  }

  // Starts the server again on the same number; false when it did not come.
  bool restart() {
    std::vector<std::string> command = {kXvfb, name(), "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
    command.insert(command.end(), options_.begin(), options_.end());
    server_ = ChildProcess(command, log(), true);
    return waitUntil([&] { return socketExists(); });
  }

  std::filesystem::path log() const { return folder_ / "xvfb.log"; }

private:
  bool socketExists() const {
    return number_ >= 0 && std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number_));
  }

  std::filesystem::path folder_;
  std::vector<std::string> options_;
  ChildProcess server_;
  int number_ = -1;
};

}  // namespace quandrel::testing

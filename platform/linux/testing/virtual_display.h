#pragma once

// A virtual X server (Xvfb) of a test's own: it reserves a free display
// number, can be ended to take the display away from the code under test, and
// started again on the same number. It ends when this object goes (and dies
// with the test process).

#include <fcntl.h>
#include <sys/file.h>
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
  //
  // The display number is reserved for this object's whole life, not only
  // while its server runs: a test that ends the server and starts it again
  // must find the number still free. Numbers come from a range far above
  // the ones servers pick for themselves (-displayfd takes the lowest free
  // one), and each is held by an advisory lock on a file of its own, so
  // displays of tests running side by side never take each other's number.
  VirtualDisplay(const std::filesystem::path& folder, std::string& problem, std::vector<std::string> options = {})
      : folder_(folder), options_(std::move(options)) {
    const int first = kFirstNumber + static_cast<int>(::getpid() % kNumbers);
    for (int tried = 0; tried < kNumbers && number_ < 0; ++tried) {
      const int number = kFirstNumber + (first - kFirstNumber + tried) % kNumbers;
      if (!reserve(number)) continue;
      number_ = number;
      if (restart()) return;
      server_.stop();
      release();
    }
    problem = "Xvfb did not start: " + readTextFile(log());
  }
  ~VirtualDisplay() {
    server_.stop();
    release();
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N", as DISPLAY names it.
  // (Appended rather than `":" + ...`, which g++ 12 at -O3 warns about.)
  std::string name() const {
    std::string name = ":";
    name += std::to_string(number_);
    return name;
  }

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
    return waitUntil([&] { return socketExists() || !server_.running(); }) && server_.running();
  }

  std::filesystem::path log() const { return folder_ / "xvfb.log"; }

private:
  static constexpr int kFirstNumber = 300;
  static constexpr int kNumbers = 600;

  // Takes `number` when no other test holds it and no server uses it.
  bool reserve(int number) {
    const std::string path = "/tmp/.quandrel-test-display-" + std::to_string(number) + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
      ::close(fd);
      return false;
    }
    reservation_ = fd;
    return true;
  }
  void release() {
    if (reservation_ >= 0) ::close(reservation_);
    reservation_ = -1;
    number_ = -1;
  }

  bool socketExists() const {
    return number_ >= 0 && std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number_));
  }

  std::filesystem::path folder_;
  std::vector<std::string> options_;
  ChildProcess server_;
  int number_ = -1;
  int reservation_ = -1;
};

}  // namespace quandrel::testing

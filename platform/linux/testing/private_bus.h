#pragma once

// A private D-Bus daemon for tests: it listens on a socket in a scratch
// folder and lets every connection own any name and send anything. Tests
// use it as the "system" bus by giving its address to the code under test.
// It ends when its ChildProcess goes (and dies with the test process).

#include <filesystem>
#include <string>

#include "platform/linux/testing/child_process.h"

namespace quandrel::testing {

inline constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";

// A bus daemon configuration listening at `socket` that allows everything.
inline std::string permissiveBusConfig(const std::filesystem::path& socket) {
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n  <listen>unix:path=" + socket.string() +
         "</listen>\n  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
         "    <allow send_destination=\"*\"/>\n    <allow receive_sender=\"*\"/>\n  </policy>\n"
         "</busconfig>\n";
}

// Starts a bus daemon at `folder`/`name`.bus (config and log beside it);
// `problem` says why when it did not come up.
inline ChildProcess startBusDaemon(const std::filesystem::path& folder, const std::string& name, std::string& problem) {
  const std::filesystem::path socket = folder / (name + ".bus");
  const std::filesystem::path config = folder / (name + "-bus.conf");
  std::error_code ignored;
  std::filesystem::remove(socket, ignored);
  writeTextFile(config, permissiveBusConfig(socket));
  const std::filesystem::path log = folder / (name + "-bus.log");
  ChildProcess bus({kDbusDaemon, "--nofork", "--config-file=" + config.string()}, log);
  if (!waitUntil([&] { return std::filesystem::exists(socket); })) {
    problem = "the private D-Bus daemon did not start: " + readTextFile(log);
  }
  return bus;
}

}  // namespace quandrel::testing

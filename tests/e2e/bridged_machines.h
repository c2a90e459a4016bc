#pragma once

// Several machines on one link, for whole-program tests with more than two
// computers: a bridge (br0) in a network namespace of its own, and per
// machine a network, mount and host-name namespace holding one end of a
// veth pair (qm<i>, address 10.78.0.<i+1>) whose other end (qb<i>) is a
// port of the bridge, a private /run, its host name, a system bus of its
// own and an Avahi daemon on that bus, as avahi_network.h makes two. Every
// link is made inside the bridge's namespace and moved from there, so
// nothing of it appears in the test's own network. Needs root (the
// namespaces); `skipReason` says why it cannot run elsewhere.
//
// A machine's link is cut at the bridge (`cutLink`), as pulling its cable
// does: the machine's own interface stays up and knows nothing of it.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/testing/avahi_network.h"
#include "platform/linux/testing/child_process.h"
#include "platform/linux/testing/private_bus.h"

namespace quandrel::testing {

class BridgedMachines {
public:
  // The address of machine `index` on the link.
  static std::string address(int index) { return "10.78.0." + std::to_string(index + 1); }
  static std::string hostName(int index) { return "quandrelm" + std::to_string(index); }

  // Makes the bridge and `count` machines with their buses and daemons;
  // returns once every daemon has started (a failure otherwise).
  explicit BridgedMachines(int count) {
    skipReason_ = AvahiNetwork::machineProblem();
    if (!skipReason_.empty()) return;
    char pattern[] = "/tmp/quandrel-bridge-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      skipReason_ = "no scratch folder for the machines";
      return;
    }
    folder_ = pattern;
    std::filesystem::create_directories(folder_ / "services-empty");
    bridge_ = ChildProcess({"unshare", "--net", "sh", "-c",
                            "set -e; ip link set lo up; ip link add br0 type bridge; "
                            "ip link set br0 type bridge stp_state 0 forward_delay 0; ip link set br0 up; "
                            "exec sleep infinity"},
                           folder_ / "bridge.log");
    if (!waitUntil([&] { return bridgeUp(); })) {
      skipReason_ = "the bridge namespace could not be made: " + readTextFile(folder_ / "bridge.log");
      return;
    }
    for (int i = 0; i < count; ++i) {
      if (!startMachine(i)) return;
    }
  }

  ~BridgedMachines() {
    daemons_.clear();
    buses_.clear();
    bridge_.stop();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  BridgedMachines(const BridgedMachines&) = delete;
  BridgedMachines& operator=(const BridgedMachines&) = delete;

  const std::string& skipReason() const { return skipReason_; }
  int size() const { return static_cast<int>(daemons_.size()); }
  const std::filesystem::path& folder() const { return folder_; }

  // `argv` run on machine `index`: in the namespaces of its daemon.
  std::vector<std::string> on(int index, const std::vector<std::string>& argv) const {
    return inNamespacesOf(daemons_.at(static_cast<std::size_t>(index)).pid(), true, argv);
  }
  // `argv` run in the bridge's network.
  std::vector<std::string> onBridge(const std::vector<std::string>& argv) const {
    return inNamespacesOf(bridge_.pid(), false, argv);
  }
  std::string busAddress(int index) const { return "unix:path=" + (folder_ / (busName(index) + ".bus")).string(); }
  // The bridge's network, for a thread that wants to watch it (setns).
  std::filesystem::path bridgeNetwork() const { return "/proc/" + std::to_string(bridge_.pid()) + "/ns/net"; }
  // The bridge port that leads to machine `index`.
  static std::string port(int index) { return "qb" + std::to_string(index); }

  // Takes machine `index`'s port down, or up again.
  void cutLink(int index) { run(onBridge({"ip", "link", "set", port(index), "down"})); }
  void restoreLink(int index) { run(onBridge({"ip", "link", "set", port(index), "up"})); }

private:
  static std::string busName(int index) { return "machine" + std::to_string(index); }

  static std::vector<std::string> inNamespacesOf(pid_t pid, bool all, const std::vector<std::string>& argv) {
    const std::string process = "/proc/" + std::to_string(pid) + "/ns/";
    std::vector<std::string> command{"nsenter", "--net=" + process + "net"};
    if (all) {
      command.push_back("--mount=" + process + "mnt");
      command.push_back("--uts=" + process + "uts");
    }
    command.push_back("--");
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
  }

  static void run(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& argument : argv) line += "'" + argument + "' ";
    (void)std::system((line + ">/dev/null 2>&1").c_str());
  }

  bool bridgeUp() const {
    if (!bridge_.running()) return false;
    std::string line;
    for (const auto& argument : onBridge({"ip", "link", "show", "br0"})) line += "'" + argument + "' ";
    return std::system((line + ">/dev/null 2>&1").c_str()) == 0;
  }

  // Machine `index`: its bus, then its namespaces waiting for their link,
  // which the bridge's namespace makes and hands over, then its daemon.
  bool startMachine(int index) {
    buses_.push_back(startBusDaemon(folder_, busName(index), skipReason_));
    if (!skipReason_.empty()) return false;
    const std::string link = "qm" + std::to_string(index);
    const std::filesystem::path config = folder_ / (busName(index) + "-avahi.conf");
    writeTextFile(config, avahiConfig(hostName(index), link, true));
    const std::filesystem::path log = folder_ / (busName(index) + "-avahi.log");
    const std::string script =
        "set -e; mount -t tmpfs tmpfs /run; mkdir -p /run/avahi-daemon; mount --bind " +
        (folder_ / "services-empty").string() + " /etc/avahi/services; hostname " + hostName(index) +
        "; ip link set lo up; i=0; until ip link show " + link +
        " >/dev/null 2>&1; do i=$((i+1)); [ $i -lt 300 ]; sleep 0.05; done; ip addr add " + address(index) +
        "/24 dev " + link + "; ip link set " + link +
        " multicast on up; exec avahi-daemon --no-drop-root --no-chroot --no-rlimits --no-proc-title -f " +
        config.string();
    daemons_.emplace_back(std::vector<std::string>{"env", "DBUS_SYSTEM_BUS_ADDRESS=" + busAddress(index), "unshare",
                                                   "--net", "--mount", "--uts", "sh", "-c", script},
                          log);
    const pid_t machine = daemons_.back().pid();
    const bool own = waitUntil([&] {
      std::error_code error;
      const auto theirs = std::filesystem::read_symlink("/proc/" + std::to_string(machine) + "/ns/net", error);
      const auto mine = std::filesystem::read_symlink("/proc/self/ns/net", error);
      return !error && theirs != mine;
    });
    if (!own) {
      skipReason_ = "a machine's namespace could not be made: " + readTextFile(log);
      return false;
    }
    run(onBridge({"ip", "link", "add", link, "type", "veth", "peer", "name", port(index)}));
    run(onBridge({"ip", "link", "set", link, "netns", std::to_string(machine)}));
    run(onBridge({"ip", "link", "set", port(index), "master", "br0"}));
    run(onBridge({"ip", "link", "set", port(index), "up"}));
    if (!waitUntil([&] {
          return readTextFile(log).find("Server startup complete") != std::string::npos || !daemons_.back().running();
        }) ||
        !daemons_.back().running()) {
      ADD_FAILURE() << "the Avahi daemon of machine " << index << " did not start:\n" << readTextFile(log);
      skipReason_ = "a machine's Avahi daemon did not start";
      return false;
    }
    return true;
  }

  std::string skipReason_;
  std::filesystem::path folder_;
  ChildProcess bridge_;
  std::vector<ChildProcess> buses_;
  std::vector<ChildProcess> daemons_;
};

}  // namespace quandrel::testing

#pragma once

// The reference the file paste benchmarks measure beside their own figure:
// scp, rsync and tar over ssh, in the same run. A private sshd runs from a
// temporary folder, with a fresh host key and a fresh client key authorised
// only there; nothing of the system's ssh setup is read or changed. By
// default both ends are this machine (loopback); the whole-program
// benchmarks put the server on one machine of their private link and the
// client on the other (`Machines`). Where ssh, sshd, scp, rsync or tar is
// missing (scripts/setup --bench installs them) the reference is unavailable
// and its figures are left out.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace quandrel::bench {

class SshReference {
public:
  // A command line as it runs on one machine (in its namespaces).
  using OnMachine = std::function<std::vector<std::string>(const std::vector<std::string>&)>;

  // Where the server runs and listens, and where the copying client runs.
  struct Machines {
    OnMachine server;  // none: this machine
    OnMachine client;
    std::string address = "127.0.0.1";
  };

  SshReference() : SshReference(Machines{}) {}

  explicit SshReference(Machines machines) : machines_(std::move(machines)) {
    namespace fs = std::filesystem;
    for (const char* tool :
         {"/usr/sbin/sshd", "/usr/bin/ssh", "/usr/bin/scp", "/usr/bin/rsync", "/usr/bin/ssh-keygen", "/usr/bin/tar"})
      if (!fs::exists(tool)) return;
    char pattern[] = "/tmp/quandrel-ssh-reference-XXXXXX";
    if (!::mkdtemp(pattern)) return;
    folder_ = pattern;
    if (!run("ssh-keygen -q -t ed25519 -N '' -f " + path("host_key")) ||
        !run("ssh-keygen -q -t ed25519 -N '' -f " + path("client_key")))
      return;
    fs::copy_file(path("client_key.pub"), path("authorized_keys"));
    std::random_device random;
    port_ = std::uniform_int_distribution<int>(20000, 60000)(random);
    {
      std::ofstream config(path("sshd_config"));
      config << "Port " << port_ << "\nListenAddress " << machines_.address << "\nHostKey " << path("host_key")
             << "\nAuthorizedKeysFile " << path("authorized_keys")
             << "\nPidFile none\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                "KbdInteractiveAuthentication no\nSubsystem sftp internal-sftp\n";
    }
    // sshd refuses to start without its privilege separation folder (the
    // server machine's own /run).
    const std::vector<std::string> args = onServer(
        {"/bin/sh", "-c", "mkdir -p /run/sshd && exec /usr/sbin/sshd -D -e -f " + quoted(path("sshd_config"))});
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, path("sshd.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = ::posix_spawnp(&sshd_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      sshd_ = 0;
      return;
    }
    for (int attempt = 0; attempt < 50 && !available_; ++attempt) {
      available_ = run(onClient(ssh() + " " + machines_.address + " true"));
      if (!available_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  ~SshReference() {
    if (sshd_ > 0) {
      ::kill(sshd_, SIGTERM);
      ::waitpid(sshd_, nullptr, 0);
    }
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  SshReference(const SshReference&) = delete;
  SshReference& operator=(const SshReference&) = delete;

  bool available() const { return available_; }

  // Seconds scp takes to copy the file `from` into the folder `to`; negative on failure.
  double scp(const std::string& from, const std::string& to) const {
    return timed(onClient("scp -q -P " + std::to_string(port_) + " " + options() + " " + quoted(from) + " " +
                          quoted(machines_.address + ":" + to + "/")));
  }

  // Seconds rsync over ssh takes to copy the folder `from` into the folder `to`; negative on failure.
  double rsync(const std::string& from, const std::string& to) const {
    return timed(onClient("rsync -a -e " + quoted(ssh()) + " " + quoted(from) + " " +
                          quoted(machines_.address + ":" + to + "/")));
  }

  // Seconds tar piped through ssh takes to copy the item `from` into the
  // folder `to`; negative on failure.
  double tar(const std::string& from, const std::string& to) const {
    const std::filesystem::path item(from);
    return timed(onClient("tar -C " + quoted(item.parent_path().string()) + " -cf - " +
                          quoted(item.filename().string()) + " | " + ssh() + " " + machines_.address + " " +
                          quoted("tar -C " + quoted(to) + " -xf -")));
  }

private:
  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  std::string options() const {
    return "-i " + path("client_key") +
           " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -o BatchMode=yes";
  }
  std::string ssh() const { return "ssh -p " + std::to_string(port_) + " " + options(); }

  std::vector<std::string> onServer(const std::vector<std::string>& argv) const {
    return machines_.server ? machines_.server(argv) : argv;
  }
  // A shell command line run on the client's machine.
  std::string onClient(const std::string& command) const {
    if (!machines_.client) return command;
    std::string line;
    for (const auto& argument : machines_.client({"/bin/sh", "-c", command})) line += quoted(argument) + " ";
    return line;
  }

  static std::string quoted(const std::string& text) {
    std::string line = "'";
    for (char c : text) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return line + "'";
  }

  static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

  static double timed(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (!run(command)) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  Machines machines_;
  std::filesystem::path folder_;
  int port_ = 0;
  pid_t sshd_ = 0;
  bool available_ = false;
};

}  // namespace quandrel::bench

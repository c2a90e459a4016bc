#pragma once

// The reference the file paste benchmarks measure beside their own figure:
// scp and rsync over ssh on loopback, in the same run. A private sshd runs
// from a temporary folder, on a loopback port, with a fresh host key and a
// fresh client key authorised only there; nothing of the system's ssh setup
// is read or changed. Where ssh, sshd, scp or rsync is missing
// (scripts/setup --bench installs them) the reference is unavailable and
// its figures are left out.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quandrel::bench {

class SshReference {
public:
  SshReference() {
    namespace fs = std::filesystem;
    for (const char* tool : {"/usr/sbin/sshd", "/usr/bin/ssh", "/usr/bin/scp", "/usr/bin/rsync", "/usr/bin/ssh-keygen"})
      if (!fs::exists(tool)) return;
    char pattern[] = "/tmp/quandrel-ssh-reference-XXXXXX";
    if (!::mkdtemp(pattern)) return;
    folder_ = pattern;
    // sshd refuses to start without its privilege separation folder.
    std::error_code ignored;
    fs::create_directories("/run/sshd", ignored);
    if (!run("ssh-keygen -q -t ed25519 -N '' -f " + path("host_key")) ||
        !run("ssh-keygen -q -t ed25519 -N '' -f " + path("client_key")))
      return;
    fs::copy_file(path("client_key.pub"), path("authorized_keys"));
    std::random_device random;
    port_ = std::uniform_int_distribution<int>(20000, 60000)(random);
    {
      std::ofstream config(path("sshd_config"));
      config << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << path("host_key") << "\nAuthorizedKeysFile "
             << path("authorized_keys")
             << "\nPidFile none\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                "KbdInteractiveAuthentication no\nSubsystem sftp internal-sftp\n";
    }
    const std::vector<std::string> args{"/usr/sbin/sshd", "-D", "-e", "-f", path("sshd_config")};
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, path("sshd.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = ::posix_spawn(&sshd_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      sshd_ = 0;
      return;
    }
    for (int attempt = 0; attempt < 50 && !available_; ++attempt) {
      available_ = run(ssh() + " 127.0.0.1 true");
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
    return timed("scp -q -P " + std::to_string(port_) + " " + options() + " '" + from + "' '127.0.0.1:" + to + "/'");
  }

  // Seconds rsync over ssh takes to copy the folder `from` into the folder `to`; negative on failure.
  double rsync(const std::string& from, const std::string& to) const {
    return timed("rsync -a -e \"" + ssh() + "\" '" + from + "' '127.0.0.1:" + to + "/'");
  }

private:
  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  std::string options() const {
    return "-i " + path("client_key") +
           " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -o BatchMode=yes";
  }
  std::string ssh() const { return "ssh -p " + std::to_string(port_) + " " + options(); }

  static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

  static double timed(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (!run(command)) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  std::filesystem::path folder_;
  int port_ = 0;
  pid_t sshd_ = 0;
  bool available_ = false;
};

}  // namespace quandrel::bench

#pragma once

// While alive, no write may make a file of this process larger than `bytes`:
// such a write fails with EFBIG (its signal, SIGXFSZ, is ignored meanwhile).
// Unlike permissions, the limit holds for root too, so a test run as root can
// still see a write fail. Restores the previous limit and signal disposition.

#include <signal.h>
#include <sys/resource.h>

#include <cstddef>
#include <stdexcept>

namespace quandrel::testing {

class FileSizeLimit {
public:
  explicit FileSizeLimit(std::size_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    if (::sigaction(SIGXFSZ, &ignore, &previousAction_) != 0) throw std::runtime_error("sigaction failed");
    if (::getrlimit(RLIMIT_FSIZE, &previousLimit_) != 0) throw std::runtime_error("getrlimit failed");
    struct rlimit limit = previousLimit_;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previousLimit_);
    ::sigaction(SIGXFSZ, &previousAction_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  struct rlimit previousLimit_ {};
  struct sigaction previousAction_ {};
};

}  // namespace quandrel::testing

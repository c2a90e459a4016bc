// Loaded into a program under test with LD_PRELOAD, as a lossy network
// would be put between two machines: while the file named by the environment
// variable QUANDREL_E2E_UDP_LOSS holds "<percent> <port>", that share of the
// datagrams a socket bound to or sending to <port> (its connected peer's
// port, for a connected socket) hands to sendmsg, send or sendto is
// dropped (sendmsg reports them sent, as a lost datagram looks to a sender).
// Without the file, or with anything else in it, every datagram goes out.
// The file is read again at most every 100 ms, so a test switches loss on
// and off while the program runs.

#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Rule {
  int percent = 0;
  int port = 0;
};

std::atomic<long long> nextRead{0};
std::atomic<int> rulePercent{0};
std::atomic<int> rulePort{0};

long long nowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

Rule currentRule() {
  const long long now = nowMilliseconds();
  if (now >= nextRead.load(std::memory_order_relaxed)) {
    nextRead.store(now + 100, std::memory_order_relaxed);
    Rule rule;
    if (const char* path = std::getenv("QUANDREL_E2E_UDP_LOSS")) {
      if (FILE* file = std::fopen(path, "r")) {
        if (std::fscanf(file, "%d %d", &rule.percent, &rule.port) != 2) rule = {};
        std::fclose(file);
      }
    }
    rulePercent.store(rule.percent, std::memory_order_relaxed);
    rulePort.store(rule.port, std::memory_order_relaxed);
  }
  return {rulePercent.load(std::memory_order_relaxed), rulePort.load(std::memory_order_relaxed)};
}

int portOf(const sockaddr* address) {
  if (address == nullptr) return -1;
  if (address->sa_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
  if (address->sa_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
  return -1;
}

// The port of the socket's own address, or of its connected peer's.
int socketPort(int fd, bool peer) {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  const int result = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                          : getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (result != 0) return -1;
  return portOf(reinterpret_cast<const sockaddr*>(&address));
}

bool isDatagramSocket(int fd) {
  int type = 0;
  socklen_t length = sizeof(type);
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM;
}

// A small generator of its own, so the program's random numbers are not
// disturbed.
bool drawLoss(int percent) {
  static thread_local unsigned state = 0x9e3779b9u ^ static_cast<unsigned>(nowMilliseconds());
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return static_cast<int>(state % 100) < percent;
}

ssize_t messageLength(const msghdr* message) {
  ssize_t total = 0;
  for (std::size_t i = 0; i < message->msg_iovlen; ++i) total += static_cast<ssize_t>(message->msg_iov[i].iov_len);
  return total;
}

// Whether this datagram of `fd`, addressed to `to` (nothing: the connected
// peer), is lost.
bool lost(int fd, const sockaddr* to) {
  const Rule rule = currentRule();
  if (rule.percent <= 0 || !isDatagramSocket(fd)) return false;
  const int target = to != nullptr ? portOf(to) : socketPort(fd, true);
  return (target == rule.port || socketPort(fd, false) == rule.port) && drawLoss(rule.percent);
}

}  // namespace

extern "C" ssize_t sendmsg(int fd, const msghdr* message, int flags) {
  static const auto real = reinterpret_cast<ssize_t (*)(int, const msghdr*, int)>(dlsym(RTLD_NEXT, "sendmsg"));
  if (message != nullptr && lost(fd, static_cast<const sockaddr*>(message->msg_name))) return messageLength(message);
  return real(fd, message, flags);
}

// A connected socket's single buffer may go out through send.
extern "C" ssize_t send(int fd, const void* data, std::size_t length, int flags) {
  static const auto real = reinterpret_cast<ssize_t (*)(int, const void*, std::size_t, int)>(dlsym(RTLD_NEXT, "send"));
  if (lost(fd, nullptr)) return static_cast<ssize_t>(length);
  return real(fd, data, length, flags);
}

extern "C" ssize_t sendto(int fd, const void* data, std::size_t length, int flags, const sockaddr* to,
                          socklen_t toLength) {
  static const auto real = reinterpret_cast<ssize_t (*)(int, const void*, std::size_t, int, const sockaddr*, socklen_t)>(
      dlsym(RTLD_NEXT, "sendto"));
  if (lost(fd, to)) return static_cast<ssize_t>(length);
  return real(fd, data, length, flags, to, toLength);
}

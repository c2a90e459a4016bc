#include "engine/transport/net/socket_thread.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace quandrel::net {

SocketWait::SocketWait() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

int SocketWait::wait(int socket, short events) {
  pollfd watched[2] = {{socket, events, 0}, {wakeFd_.get(), POLLIN, 0}};
  const int timeout = wakeFd_ ? -1 : 50;
  const int ready = ::poll(watched, wakeFd_ ? 2 : 1, timeout);
  if (ready < 0) return errno == EINTR ? 0 : errno;
  if (watched[1].revents & POLLIN) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t ignored = ::read(wakeFd_.get(), &count, sizeof count);
  }
  return 0;
}

void SocketWait::wake() {
  if (!wakeFd_) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(wakeFd_.get(), &one, sizeof one);
}

std::thread startNamedThread(const char* name, std::function<void()> run) {
  return std::thread([label = std::string(name).substr(0, 15), run = std::move(run)] {
    pthread_setname_np(pthread_self(), label.c_str());
    run();
  });
}

}  // namespace quandrel::net

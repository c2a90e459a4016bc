#include "app/qt/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace quandrel {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe from the handler to the event loop; -1 until catchSignals().
int gPipe[2] = {-1, -1};

void onSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] auto written = ::write(gPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void TerminationSignals::catchSignals() {
  if (gPipe[0] >= 0 || ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  if (gPipe[0] < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignals::drain);
}

// The handlers stay: a late signal still only writes to the pipe.
TerminationSignals::~TerminationSignals() = default;

void TerminationSignals::drain() {
  char bytes[64];
  bool any = false;
  while (::read(gPipe[0], bytes, sizeof bytes) > 0) any = true;
  if (any) emit terminationRequested();
}

}  // namespace quandrel

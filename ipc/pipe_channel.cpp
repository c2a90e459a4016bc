#include "ipc/pipe_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <span>
#include <utility>

namespace quandrel::ipc {

namespace {

std::uint32_t bigEndian32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

void putBigEndian32(std::uint8_t* into, std::uint32_t value) {
  into[0] = static_cast<std::uint8_t>(value >> 24);
  into[1] = static_cast<std::uint8_t>(value >> 16);
  into[2] = static_cast<std::uint8_t>(value >> 8);
  into[3] = static_cast<std::uint8_t>(value);
}

// Waits until `fd` is ready for `events`; false once `wake` was signalled
// (the channel closed) or the wait failed.
bool waitReady(int fd, short events, int wake) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    int result = ::poll(fds, 2, -1);
    if (result < 0 && errno == EINTR) continue;
    if (result < 0) return false;
    if (fds[1].revents != 0) return false;
    if (fds[0].revents & POLLNVAL) return false;
    if (fds[0].revents != 0) return true;
  }
}

}  // namespace

struct PipeChannel::Core {
  struct Frame {
    Bytes head;  // header and record
    Bytes payload;
    std::size_t cost = 0;
  };

  FileDescriptor reader;
  FileDescriptor writer;
  FileDescriptor wake;
  Decode decode;
  Executor* deliveries = nullptr;
  std::weak_ptr<PipeChannel> owner;

  std::mutex mutex;
  std::condition_variable outgoingChanged;
  std::condition_variable incomingChanged;
  bool stopped = false;
  std::deque<Frame> outgoing;
  std::size_t outgoingMessages = 0;
  std::size_t outgoingBytes = 0;
  std::size_t incomingMessages = 0;
  std::size_t incomingBytes = 0;
  // Loops running; the last one to end after the close releases the
  // descriptors.
  int loops = 0;

  // Counts a loop about to run; false once closed.
  bool beginLoop() {
    std::lock_guard lock(mutex);
    if (stopped) return false;
    ++loops;
    return true;
  }

  // A loop ended (after the close: both loops end only then).
  void endLoop() {
    bool last = false;
    {
      std::lock_guard lock(mutex);
      last = --loops == 0 && stopped;
    }
    if (last) {
      reader.reset();
      writer.reset();
    }
  }

  bool isStopped() {
    std::lock_guard lock(mutex);
    return stopped;
  }

  void close() {
    {
      std::lock_guard lock(mutex);
      if (stopped) return;
      stopped = true;
    }
    outgoingChanged.notify_all();
    incomingChanged.notify_all();
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake.get(), &one, sizeof one);
    deliveries->async([owner = owner] {
      auto channel = owner.lock();
      if (channel && channel->onClosed) channel->onClosed();
    });
  }

  // Reserves room for a received frame, waiting while the budget is full;
  // false when the channel closed (or the frame can never fit).
  bool reserveIncoming(std::size_t cost) {
    if (cost > kBudgetBytes) return false;
    std::unique_lock lock(mutex);
    incomingChanged.wait(
        lock, [&] { return stopped || (incomingMessages < kBudgetMessages && kBudgetBytes - incomingBytes >= cost); });
    if (stopped) return false;
    ++incomingMessages;
    incomingBytes += cost;
    return true;
  }

  void releaseIncoming(std::size_t cost) {
    {
      std::lock_guard lock(mutex);
      --incomingMessages;
      incomingBytes -= cost;
    }
    incomingChanged.notify_one();
  }

  void releaseOutgoing(std::size_t cost) {
    std::lock_guard lock(mutex);
    --outgoingMessages;
    outgoingBytes -= cost;
  }

  // Fills `into` from the reader; false at end of input, on a read error or
  // once the channel closed.
  bool readExactly(std::span<std::uint8_t> into) {
    while (!into.empty()) {
      ssize_t n = ::read(reader.get(), into.data(), into.size());
      if (n > 0) {
        into = into.subspan(static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) return false;
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return false;
      if (!waitReady(reader.get(), POLLIN, wake.get())) return false;
    }
    return true;
  }

  bool writeAll(ByteSpan bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(writer.get(), bytes.data(), bytes.size());
      if (n > 0) {
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        if (!waitReady(writer.get(), POLLOUT, wake.get())) return false;
        continue;
      }
      return false;
    }
    return true;
  }
};

std::shared_ptr<PipeChannel> PipeChannel::make(FileDescriptor reader, FileDescriptor writer, Executor& deliveries,
                                               Decode decode) {
  auto core = std::make_shared<Core>();
  core->reader = std::move(reader);
  core->writer = std::move(writer);
  core->wake = FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  core->decode = std::move(decode);
  core->deliveries = &deliveries;
  if (core->writer) ::fcntl(core->writer.get(), F_SETFL, ::fcntl(core->writer.get(), F_GETFL) | O_NONBLOCK);
  if (core->reader) ::fcntl(core->reader.get(), F_SETFL, ::fcntl(core->reader.get(), F_GETFL) | O_NONBLOCK);
  std::shared_ptr<PipeChannel> channel(new PipeChannel(core, deliveries));
  core->owner = channel;
  if (!core->wake || !core->reader || !core->writer) {
    core->stopped = true;
    return channel;
  }
  core->beginLoop();
  channel->writing_ = std::thread([core] {
    writeLoop(core);
    core->endLoop();
  });
  return channel;
}

PipeChannel::PipeChannel(std::shared_ptr<Core> core, Executor& deliveries)
    : core_(std::move(core)), deliveries_(deliveries) {}

PipeChannel::~PipeChannel() {
  core_->close();
  for (auto* thread : {&reading_, &writing_}) {
    if (!thread->joinable()) continue;
    if (thread->get_id() == std::this_thread::get_id()) {
      thread->detach();
    } else {
      thread->join();
    }
  }
}

void PipeChannel::start() {
  if (reading_.joinable() || !core_->beginLoop()) return;
  reading_ = std::thread([&deliveries = deliveries_, core = core_, weak = weak_from_this()] {
    while (readMessage(core, weak, deliveries)) {
    }
    core->close();
    core->endLoop();
  });
}

void PipeChannel::send(ByteSpan record, Bytes payload) {
  if (record.empty() || record.size() > kMaximumRecord || payload.size() > kMaximumPayload) return;
  const std::size_t cost = record.size() + payload.size() + kHeaderBytes;
  Core::Frame frame;
  frame.head.resize(kHeaderBytes + record.size());
  putBigEndian32(frame.head.data(), static_cast<std::uint32_t>(record.size()));
  putBigEndian32(frame.head.data() + 4, static_cast<std::uint32_t>(payload.size()));
  std::copy(record.begin(), record.end(), frame.head.begin() + kHeaderBytes);
  frame.payload = std::move(payload);
  frame.cost = cost;
  {
    std::unique_lock lock(core_->mutex);
    if (core_->stopped) return;
    if (core_->outgoingMessages >= kBudgetMessages || kBudgetBytes - core_->outgoingBytes < cost) {
      lock.unlock();
      close();
      return;
    }
    ++core_->outgoingMessages;
    core_->outgoingBytes += cost;
    core_->outgoing.push_back(std::move(frame));
  }
  core_->outgoingChanged.notify_one();
}

void PipeChannel::close() { core_->close(); }

bool PipeChannel::closed() const { return core_->isStopped(); }

void PipeChannel::writeLoop(const std::shared_ptr<Core>& core) {
  // A write to a pipe whose reader is gone fails with EPIPE; its signal stays
  // blocked on this thread and is taken back below.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  for (;;) {
    Core::Frame frame;
    {
      std::unique_lock lock(core->mutex);
      core->outgoingChanged.wait(lock, [&] { return core->stopped || !core->outgoing.empty(); });
      if (core->stopped) {
        core->outgoing.clear();
        return;
      }
      frame = std::move(core->outgoing.front());
      core->outgoing.pop_front();
    }
    bool written = core->writeAll(frame.head) && core->writeAll(frame.payload);
    core->releaseOutgoing(frame.cost);
    if (!written) {
      timespec none{};
      while (::sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
      }
      core->close();
      return;
    }
  }
}

bool PipeChannel::readMessage(std::shared_ptr<Core> held, std::weak_ptr<PipeChannel> channel, Executor& deliveries) {
  Core& core = *held;
  std::uint8_t header[kHeaderBytes];
  if (!core.readExactly(header)) return false;
  const std::size_t recordLength = bigEndian32(header);
  const std::size_t payloadLength = bigEndian32(header + 4);
  if (recordLength == 0 || recordLength > kMaximumRecord || payloadLength > kMaximumPayload) return false;
  const std::size_t cost = recordLength + payloadLength + kHeaderBytes;
  if (!core.reserveIncoming(cost)) return false;
  Bytes record(recordLength);
  Bytes payload(payloadLength);
  std::optional<std::any> decoded;
  if (core.readExactly(record) && core.readExactly(payload)) decoded = core.decode(record);
  if (!decoded) {
    core.releaseIncoming(cost);
    return false;
  }
  deliveries.async([channel = std::move(channel), record = std::move(*decoded), payload = std::move(payload), cost,
                    held = std::move(held)]() mutable {
    auto owner = channel.lock();
    if (owner && !held->isStopped() && owner->receive) owner->receive(std::move(record), std::move(payload));
    held->releaseIncoming(cost);
  });
  return true;
}

}  // namespace quandrel::ipc

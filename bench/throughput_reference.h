#pragma once

// What the secure channel benchmarks measure themselves against, in the same
// run: one core's AES-128-GCM sealing through the same TLS library (the
// ceiling of a TLS 1.3 stream on one thread) and raw loopback TCP (the floor
// the kernel sets); and the CPU time of the threads doing the work.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/aead.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/percentiles.h"

namespace quandrel::bench {

// One core's AES-128-GCM: plaintext bytes per second of one thread sealing
// records of the size TLS uses (16 KiB) from one buffer into another, as a
// record layer does. The best of many short passes (4 MiB each): a pass the
// scheduler or a busy neighbour interrupted says nothing about the core, and
// a short pass is less likely to be hit than a long one. The first call
// measures; each `remeasure` (a throughput run's report, so that the figure
// also covers the machine as it was during the run) adds passes and keeps
// the best of all. 0 when the cipher cannot be set up.
inline double aesGcmSealBytesPerSecond(bool remeasure = false) {
  static double best = -1;
  if (best >= 0 && !remeasure) return best;
  constexpr std::size_t kRecord = 16 * 1024;
  constexpr std::size_t kRecordsPerPass = 256;  // 4 MiB
  constexpr int kPasses = 48;
  const EVP_AEAD* aead = EVP_aead_aes_128_gcm();
  const std::vector<std::uint8_t> key(EVP_AEAD_key_length(aead), 0x5a);
  EVP_AEAD_CTX context;
  if (EVP_AEAD_CTX_init(&context, aead, key.data(), key.size(), EVP_AEAD_DEFAULT_TAG_LENGTH, nullptr) != 1) {
    best = 0;
    return best;
  }
  const std::vector<std::uint8_t> plain(kRecord, 0x17);
  std::vector<std::uint8_t> sealed(kRecord + EVP_AEAD_max_overhead(aead));
  std::vector<std::uint8_t> nonce(EVP_AEAD_nonce_length(aead), 0);
  const std::uint8_t header[5] = {23, 3, 3, 0x40, 0x11};
  double measured = 0;
  std::uint64_t counter = 0;
  bool sealedAll = true;
  for (int pass = 0; pass < kPasses && sealedAll; ++pass) {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kRecordsPerPass && sealedAll; ++i) {
      ++counter;
      std::copy_n(reinterpret_cast<const std::uint8_t*>(&counter), sizeof counter, nonce.end() - sizeof counter);
      std::size_t length = 0;
      sealedAll = EVP_AEAD_CTX_seal(&context, sealed.data(), &length, sealed.size(), nonce.data(), nonce.size(),
                                    plain.data(), plain.size(), header, sizeof header) == 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measured = std::max(measured, double(kRecord * kRecordsPerPass) / seconds);
  }
  EVP_AEAD_CTX_cleanup(&context);
  best = sealedAll ? std::max(best, measured) : 0.0;
  return best;
}

// Two ends of a loopback TCP connection, both without Nagle's delay; the
// caller closes them. Both -1 when the connection could not be made.
struct LoopbackTcp {
  int client = -1;
  int server = -1;
};

inline LoopbackTcp connectLoopbackTcp() {
  LoopbackTcp ends;
  const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listening < 0 || ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listening, 1) != 0 || ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listening >= 0) ::close(listening);
    return ends;
  }
  ends.client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (ends.client >= 0 && ::connect(ends.client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
    ends.server = ::accept(listening, nullptr, nullptr);
  ::close(listening);
  if (ends.server < 0) {
    if (ends.client >= 0) ::close(ends.client);
    return LoopbackTcp{};
  }
  const int on = 1;
  ::setsockopt(ends.client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(ends.server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return ends;
}

// Raw loopback TCP: one thread writes 1 MiB blocks, another drains them with
// 64 KiB reads. Measured once per program run; 0 when the sockets fail.
inline double rawTcpBytesPerSecond() {
  static const double measured = [] {
    const auto [client, server] = connectLoopbackTcp();
    if (client < 0) return 0.0;
    constexpr std::size_t kTotal = std::size_t(2) << 30;
    std::thread reader([server] {
      std::vector<std::uint8_t> buffer(1 << 16);
      std::size_t done = 0;
      while (done < kTotal) {
        const ssize_t count = ::read(server, buffer.data(), buffer.size());
        if (count <= 0) return;
        done += std::size_t(count);
      }
    });
    const std::vector<std::uint8_t> block(1 << 20, 0x17);
    const auto start = std::chrono::steady_clock::now();
    std::size_t written = 0;
    while (written < kTotal) {
      const ssize_t count = ::write(client, block.data(), std::min(block.size(), kTotal - written));
      if (count <= 0) break;
      written += std::size_t(count);
    }
    ::shutdown(client, SHUT_WR);
    reader.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(client);
    ::close(server);
    return double(written) / seconds;
  }();
  return measured;
}

// For throughput runs whose producer copies each 1 MiB record: whether those
// copies land on pages the process already has, or on pages the C library
// handed back to the kernel (then each copy faults them in, costing more than
// the channel under test), would otherwise depend on which thread freed what
// last. Fixed thresholds keep freed records in the heap, so the channel is
// what is measured. Only the benchmark process is tuned this way.
inline void keepFreedMemoryInTheHeap() {
  ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

// Time of this process's threads whose name holds one of `parts` (queue
// threads are named after their queue; a stream connection's reading,
// decrypting and writing threads "stream-reader", "stream-decrypt" and
// "stream-writer"), from construction on.
class ThreadCpu {
public:
  // What one thread spent, in nanoseconds: running, and runnable but waiting
  // for a CPU (what a busy machine adds).
  struct Spent {
    double running = 0;
    double queued = 0;
    // Times the thread left a CPU, waiting or pre-empted.
    double switches = 0;
    std::string name;
  };

  explicit ThreadCpu(std::vector<std::string> parts) : parts_(std::move(parts)), start_(read()) {}

  // What each such thread has spent since construction (all of it, for one
  // started later), the busiest (most running) first.
  std::vector<Spent> spentSince() const {
    std::vector<Spent> spent;
    for (const auto& [thread, now] : read()) {
      const auto then = start_.find(thread);
      const Spent before = then == start_.end() ? Spent{} : then->second;
      spent.push_back(
          {now.running - before.running, now.queued - before.queued, now.switches - before.switches, now.name});
    }
    std::sort(spent.begin(), spent.end(), [](const Spent& a, const Spent& b) { return a.running > b.running; });
    return spent;
  }

private:
  bool counted(const std::string& comm) const {
    return std::any_of(parts_.begin(), parts_.end(),
                       [&](const std::string& part) { return comm.find(part) != std::string::npos; });
  }

  std::map<std::string, Spent> read() const {
    std::map<std::string, Spent> found;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
      std::ifstream commFile(task.path() / "comm");
      std::string comm;
      std::getline(commFile, comm);
      if (!counted(comm)) continue;
      std::ifstream schedstat(task.path() / "schedstat");
      Spent spent;
      spent.name = comm;
      if (!(schedstat >> spent.running >> spent.queued)) continue;
      std::ifstream status(task.path() / "status");
      for (std::string line; std::getline(status, line);)
        if (line.find("ctxt_switches:") != std::string::npos)
          spent.switches += std::strtod(line.c_str() + line.find(':') + 1, nullptr);
      found[task.path().filename().string()] = spent;
    }
    return found;
  }

  std::vector<std::string> parts_;
  std::map<std::string, Spent> start_;
};

// CPU time of the calling thread so far, in nanoseconds.
inline double callingThreadCpuNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// Counters of a stream throughput run that moved `bytes` in `seconds`, named
// `<name>_...`: the rate, its share of one core's AES-GCM sealing (measured
// again right after the run, the best of all passes kept) beside the `goal`
// share, its share of raw loopback TCP; and per MiB, the CPU time of
// the busiest and the next thread (`threads`, busiest first) and the time the
// busiest waited for a CPU, beside what sealing one MiB costs, and the CPU
// time of the benchmark's own thread (`producerNanoseconds`: making the data
// and handing it over), which must stay well below theirs. The busiest
// thread bounds the rate: when the machine is too busy for the rate to show
// it (much time queued), aes_gcm_us_per_MiB / busiest_us_per_MiB is about the
// share of AES-GCM that thread would reach with a core of its own.
inline void reportStreamThroughput(benchmark::State& state, const std::string& name, std::uint64_t bytes,
                                   double seconds, const std::vector<ThreadCpu::Spent>& threads,
                                   double producerNanoseconds, double goal) {
  const double aesGcm = aesGcmSealBytesPerSecond(/*remeasure=*/true);
  const double raw = rawTcpBytesPerSecond();
  const double rate = seconds > 0 ? double(bytes) / seconds : 0;
  state.SetBytesProcessed(std::int64_t(bytes));
  state.counters[name + "_GBps"] = rate / 1e9;
  state.counters["aes_gcm_GBps"] = aesGcm / 1e9;
  state.counters[name + "_vs_aes_gcm"] = aesGcm > 0 ? rate / aesGcm : 0;
  state.counters["goal_vs_aes_gcm"] = goal;
  state.counters["raw_tcp_GBps"] = raw / 1e9;
  state.counters[name + "_vs_raw"] = raw > 0 ? rate / raw : 0;
  const double mebibytes = double(bytes) / double(1 << 20);
  if (mebibytes <= 0) return;
  const auto perMiB = [&](double nanoseconds) { return nanoseconds / 1e3 / mebibytes; };
  if (aesGcm > 0) state.counters["aes_gcm_us_per_MiB"] = double(1 << 20) / aesGcm * 1e6;
  if (!threads.empty()) {
    state.counters["busiest_us_per_MiB"] = perMiB(threads[0].running);
    state.counters["busiest_queued_us_per_MiB"] = perMiB(threads[0].queued);
  }
  if (threads.size() > 1) state.counters["other_us_per_MiB"] = perMiB(threads[1].running);
  state.counters["producer_us_per_MiB"] = perMiB(producerNanoseconds);
}

// Per thread of a stream throughput run, named after the thread: its CPU
// time and the times it left a CPU (woken again each time), per MiB moved.
inline void reportThreadBreakdown(benchmark::State& state, std::uint64_t bytes,
                                  const std::vector<ThreadCpu::Spent>& threads) {
  const double mebibytes = double(bytes) / double(1 << 20);
  if (mebibytes <= 0) return;
  for (const ThreadCpu::Spent& thread : threads) {
    state.counters[thread.name + "_us_per_MiB"] = thread.running / 1e3 / mebibytes;
    state.counters[thread.name + "_switches_per_MiB"] = thread.switches / mebibytes;
  }
}

// p50/p99 counters of latency samples in microseconds (sorts them).
inline void reportPercentiles(benchmark::State& state, std::vector<double>& microseconds) {
  if (microseconds.empty()) return;
  std::sort(microseconds.begin(), microseconds.end());
  const auto at = [&](double q) { return bench::percentile(microseconds, q); };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
}

}  // namespace quandrel::bench

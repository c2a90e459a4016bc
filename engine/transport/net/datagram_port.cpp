#include "engine/transport/net/datagram_port.h"
#include "runtime/close_on_exec.h"
#include "runtime/io_section.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <asio/error.hpp>

namespace quandrel::net {

namespace {

// Datagrams read per wake-up before other work of the queue gets a turn.
constexpr int kReadsPerWake = 64;
// A ClientHello fits one datagram of the MTU; larger ones are not held.
constexpr std::size_t kHeldHelloBytes = 2048;

}  // namespace

DatagramPort::DatagramPort(asio::io_context& io, bssl::UniquePtr<SSL_CTX> context, VerifyCallback verify,
                           AdmissionCheck admit, HandshakeLimits limits, DatagramConnection::Options options)
    : io_(io),
      section_(IoSection::of(io)),
      context_(std::move(context)),
      verify_(std::move(verify)),
      admit_(std::move(admit)),
      limits_(limits),
      options_(options),
      socket_(io),
      recheckTimer_(io) {}

DatagramPort::~DatagramPort() {
  std::error_code ignored;
  socket_.close(ignored);
  recheckTimer_.cancel();
}

std::error_code DatagramPort::bind(const asio::ip::udp::endpoint& local) {
  // No SO_REUSEADDR: on UDP it would let a second socket share the port and
  // take some of its datagrams.
  std::error_code error;
  socket_.close(error);
  openCloseOnExec(socket_, asio::ip::udp::v4(), error);
  if (!error) socket_.bind(local, error);
  if (!error) socket_.non_blocking(true, error);
  if (!error) {
    const int on = 1;
    if (::setsockopt(socket_.native_handle(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0)
      error = std::error_code(errno, std::system_category());
  }
  if (error) {
    std::error_code ignored;
    socket_.close(ignored);
  }
  return error;
}

void DatagramPort::accept(Acceptor acceptor) {
  acceptor_ = std::move(acceptor);
  if (!receiving_) {
    receiving_ = true;
    receive();
  }
}

void DatagramPort::receive() {
  socket_.async_wait(asio::ip::udp::socket::wait_read,
                     IoSection::exclusive(section_, [weak = weak_from_this()](const std::error_code& error) {
                       auto self = weak.lock();
                       if (!self || error == asio::error::operation_aborted || error == asio::error::bad_descriptor)
                         return;
                       if (!error) self->readAvailable();
                       if (self->socket_.is_open()) self->receive();
                     }));
}

void DatagramPort::readAvailable() {
  Bytes buffer(kDatagramBytes);
  for (int i = 0; i < kReadsPerWake && socket_.is_open(); ++i) {
    sockaddr_in from{};
    iovec vector{buffer.data(), buffer.size()};
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t count = ::recvmsg(socket_.native_handle(), &message, MSG_DONTWAIT);
    if (count < 0) {
      // Nothing more to read; other errors belong to one earlier datagram
      // (an ICMP answer) and the port keeps serving.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
      continue;
    }
    if (from.sin_family != AF_INET || (message.msg_flags & MSG_TRUNC) != 0) continue;
    asio::ip::address_v4 local;
    for (cmsghdr* item = CMSG_FIRSTHDR(&message); item != nullptr; item = CMSG_NXTHDR(&message, item)) {
      if (item->cmsg_level == IPPROTO_IP && item->cmsg_type == IP_PKTINFO) {
        in_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(item), sizeof info);
        local = asio::ip::address_v4(ntohl(info.ipi_addr.s_addr));
      }
    }
    const asio::ip::udp::endpoint sender(asio::ip::address_v4(ntohl(from.sin_addr.s_addr)), ntohs(from.sin_port));
    dispatch(sender, local, Bytes(buffer.begin(), buffer.begin() + count));
  }
}

std::error_code DatagramPort::sendTo(const asio::ip::udp::endpoint& remote, const asio::ip::address_v4& local,
                                     ByteSpan data) {
  if (!socket_.is_open()) return asio::error::bad_descriptor;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(remote.port());
  target.sin_addr.s_addr = htonl(remote.address().to_v4().to_uint());
  iovec vector{const_cast<std::uint8_t*>(data.data()), data.size()};
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr message{};
  message.msg_name = &target;
  message.msg_namelen = sizeof target;
  message.msg_iov = &vector;
  message.msg_iovlen = 1;
  if (!local.is_unspecified()) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* item = CMSG_FIRSTHDR(&message);
    item->cmsg_level = IPPROTO_IP;
    item->cmsg_type = IP_PKTINFO;
    item->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = htonl(local.to_uint());
    std::memcpy(CMSG_DATA(item), &info, sizeof info);
  }
  if (::sendmsg(socket_.native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL) < 0)
    return std::error_code(errno, std::system_category());
  return {};
}

void DatagramPort::dispatch(const asio::ip::udp::endpoint& from, const asio::ip::address_v4& local, Bytes datagram) {
  const Endpoint source = tls::fromAsio(from);
  const double now = uptime();
  // A knock is answered, keeping nothing, while the port accepts: its answer
  // is no larger than the knock and reaches only whoever holds the address.
  if (DatagramCookie::isKnock(datagram)) {
    if (!acceptor_) return;
    if (auto answer = cookie_.answer(datagram, source, now)) (void)sendTo(from, local, *answer);
    return;
  }
  if (auto found = associations_.find(from); found != associations_.end()) {
    if (auto association = found->second.connection.lock()) {
      // A resent ClientHello still carries its proof.
      const ByteSpan record = DatagramCookie::withoutProof(datagram);
      association->deliver(record.size() == datagram.size() ? std::move(datagram)
                                                            : Bytes(record.begin(), record.end()));
      return;
    }
    associations_.erase(found);
  }
  if (!acceptor_) return;
  // Only a ClientHello behind the cookie of its own source opens anything.
  const std::optional<ByteSpan> hello = cookie_.proven(datagram, source, now);
  if (!hello || !tls::looksLikeClientHello(*hello)) return;
  Bytes record(hello->begin(), hello->end());
  if (admit_ && !admit_(source.address)) {
    hold(from, local, std::move(record));
    return;
  }
  open(from, local, std::move(record));
}

double DatagramPort::uptime() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void DatagramPort::open(const asio::ip::udp::endpoint& from, const asio::ip::address_v4& local, Bytes datagram) {
  if (!makeRoom(from)) return;
  bssl::UniquePtr<SSL> ssl(SSL_new(context_.get()));
  if (!ssl) return;
  auto association =
      std::make_shared<DatagramConnection>(io_, shared_from_this(), from, local, std::move(ssl), verify_, options_);
  associations_[from] = Association{association, ++arrivals_};
  association->deliver(std::move(datagram));
  const Acceptor acceptor = acceptor_;
  acceptor(std::move(association));
}

bool DatagramPort::makeRoom(const asio::ip::udp::endpoint& from) {
  const IPv4Address source = tls::fromAsio(from.address().to_v4());
  std::vector<PendingHandshake> pending;
  for (auto it = associations_.begin(); it != associations_.end();) {
    auto association = it->second.connection.lock();
    if (!association) {
      it = associations_.erase(it);
      continue;
    }
    if (association->isPendingHandshake())
      pending.push_back(
          {tls::fromAsio(it->first.address().to_v4()), it->second.order, association->handshakeProgressed()});
    ++it;
  }
  const HandshakeAdmission admission = admitHandshake(pending, source, limits_);
  if (admission.verdict == HandshakeAdmission::Verdict::replaceOldest) {
    std::shared_ptr<DatagramConnection> oldest;
    for (const auto& [remote, entry] : associations_) {
      if (entry.order == admission.replaced) oldest = entry.connection.lock();
    }
    // Ending it forgets the association here and tells its receiver.
    if (oldest) oldest->displace();
  }
  return admission.admitted();
}

void DatagramPort::hold(const asio::ip::udp::endpoint& from, const asio::ip::address_v4& local, Bytes datagram) {
  if (datagram.size() > kHeldHelloBytes) return;
  // A resend from the same address and port replaces what it resends.
  std::erase_if(held_, [&](const HeldHello& hello) { return hello.from == from; });
  if (held_.size() >= kHeldHellos) held_.pop_front();
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                             std::chrono::duration<double>(kHeldFor));
  held_.push_back({from, local, std::move(datagram), until});
  recheckLater();
}

void DatagramPort::recheckLater() {
  if (rechecking_) return;
  rechecking_ = true;
  recheckTimer_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(kRecheckInterval)));
  recheckTimer_.async_wait(IoSection::exclusive(section_, [weak = weak_from_this()](const std::error_code& error) {
    auto self = weak.lock();
    if (!self || error) return;
    self->rechecking_ = false;
    self->recheck();
  }));
}

void DatagramPort::recheck() {
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(held_, [&](const HeldHello& hello) { return hello.until <= now; });
  if (!acceptor_ || !socket_.is_open()) {
    held_.clear();
    return;
  }
  // At most a source's share of places is opened at a time, the newest (a
  // sender still waiting has resent lately), in the order they came, so the
  // newest is the last to give way: a hello opened in the same moment as
  // others from its source would give way to them before its sender could
  // answer. The rest wait for the next turn.
  std::deque<HeldHello> waiting;
  std::vector<HeldHello> admitted;
  std::map<asio::ip::address_v4, std::size_t> opening;
  for (auto hello = held_.rbegin(); hello != held_.rend(); ++hello) {
    const asio::ip::address_v4 source = hello->from.address().to_v4();
    if (admit_(tls::fromAsio(source)) && opening[source] < limits_.perSource) {
      ++opening[source];
      admitted.push_back(std::move(*hello));
    } else {
      waiting.push_front(std::move(*hello));
    }
  }
  held_ = std::move(waiting);
  std::reverse(admitted.begin(), admitted.end());
  for (HeldHello& hello : admitted) {
    if (!associations_.contains(hello.from)) open(hello.from, hello.local, std::move(hello.datagram));
  }
  if (!held_.empty()) recheckLater();
}

void DatagramPort::forget(const asio::ip::udp::endpoint& remote, const DatagramConnection* association) {
  auto found = associations_.find(remote);
  if (found == associations_.end()) return;
  auto current = found->second.connection.lock();
  if (!current || current.get() == association) associations_.erase(found);
}

}  // namespace quandrel::net

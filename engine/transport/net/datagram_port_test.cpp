// The DTLS listener's defences while a source address proves nothing: the
// pending handshake limits, the admission check, and the cipher suites.

#include "engine/transport/net/datagram_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/transport/net/channel_test_fixture.h"
#include "engine/transport/net/dtls_test_client.h"

namespace quandrel::net {
namespace {

using namespace testing;

class DatagramPortTest : public ChannelFixture {
protected:
  Transport transport() const override { return Transport::datagram; }

  // Sends `hello` to the listener from a fresh socket bound to `address`.
  RawSocket& sendHello(const std::string& address, std::uint16_t port, const Bytes& hello) {
    sockets_.push_back(std::make_unique<RawSocket>(address.c_str()));
    EXPECT_TRUE(sockets_.back()->bound()) << address;
    sockets_.back()->sendTo(port, hello);
    return *sockets_.back();
  }

  std::vector<std::unique_ptr<RawSocket>> sockets_;
};

// Every ClientHello costs the listener a DTLS state: handshakes in progress
// are bounded per source address and per listener, and once every place is
// taken an address with none takes the oldest one's place. Datagrams are
// served in arrival order, so a client that gets in after a burst shows that
// the whole burst has been judged.
TEST_F(DatagramPortTest, HalfOpenHandshakesAreBoundedAndANewcomerTakesTheOldestPlace) {
  const Bytes hello = captureClientHello(client_->identity.identity());
  ASSERT_FALSE(hello.empty());
  const std::uint16_t port = listen({client_->identity.certificate()});

  // Twenty from one address get two places.
  for (int i = 0; i < 20; ++i) sendHello("127.0.0.2", port, hello);
  auto [first, firstProbe] = connect(port, {server_->identity.certificate()});
  ASSERT_TRUE(firstProbe->waitForPhase(Phase::ready));
  EXPECT_EQ(acceptedCount(), 3u);

  // Ten more addresses: six fill the eight places, and each of the other
  // four takes the place of the oldest (127.0.0.2's two, then .10's, .11's).
  for (int i = 10; i < 20; ++i) sendHello("127.0.0." + std::to_string(i), port, hello);
  ASSERT_TRUE(waitForAccepted(12));
  for (std::size_t replaced : {0u, 1u, 3u, 4u}) EXPECT_TRUE(waitForAccepted(replaced)->waitForPhase(Phase::cancelled));

  // While every place is taken an address holding one waits, and a client
  // holding none gets in at once.
  sendHello("127.0.0.13", port, hello);
  auto [second, secondProbe] = connect(port, {server_->identity.certificate()});
  EXPECT_TRUE(secondProbe->waitForPhase(Phase::ready));
  EXPECT_EQ(acceptedCount(), 14u);
  EXPECT_TRUE(waitForAccepted(5)->waitForPhase(Phase::cancelled));
  for (std::size_t kept = 6; kept < 13; ++kept) EXPECT_FALSE(waitForAccepted(kept)->hasPhase(Phase::cancelled)) << kept;
}

// A refused source opens no handshake and draws not one byte, however many
// ClientHellos it sends, while an admitted one is served as before.
TEST_F(DatagramPortTest, ASourceTheAdmissionCheckRefusesGetsNoAnswerAndHoldsNoPlace) {
  const Bytes hello = captureClientHello(client_->identity.identity());
  ASSERT_FALSE(hello.empty());
  const IPv4Address admitted{{127, 0, 0, 1}};
  const std::uint16_t port = listen({client_->identity.certificate()}, {}, true,
                                    [admitted](const IPv4Address& source) { return source == admitted; });

  std::vector<RawSocket*> refused;
  for (int i = 0; i < 100; ++i) refused.push_back(&sendHello(i % 2 == 0 ? "127.0.0.2" : "127.0.0.3", port, hello));
  auto [client, probe] = connect(port, {server_->identity.certificate()});
  ASSERT_TRUE(probe->waitForPhase(Phase::ready));
  EXPECT_EQ(acceptedCount(), 1u);
  std::size_t answered = 0;
  for (RawSocket* socket : refused)
    for (const Bytes& datagram : socket->drain()) answered += datagram.size();
  EXPECT_EQ(answered, 0u);

  // For scale: what one ClientHello from an admitted address draws.
  RawSocket& plain = sendHello("127.0.0.1", port, hello);
  std::size_t flight = plain.receive().size();
  for (const Bytes& datagram : plain.drain()) flight += datagram.size();
  EXPECT_GT(flight, hello.size());
  std::printf("one %zu-byte ClientHello draws %zu bytes from an admitted address, 0 from a refused one\n", hello.size(),
              flight);
}

// A ClientHello that overtakes the stream channel admitting its source is
// held unanswered and served once the source is admitted, within a second;
// the bare socket here never resends, so any answer comes from the hold.
TEST_F(DatagramPortTest, ARefusedClientHelloIsServedWhenItsSourceIsAdmittedWithinASecond) {
  const Bytes hello = captureClientHello(client_->identity.identity());
  ASSERT_FALSE(hello.empty());
  auto admitted = std::make_shared<std::atomic<bool>>(false);
  const std::uint16_t port = listen({client_->identity.certificate()}, {}, true,
                                    [admitted](const IPv4Address&) { return admitted->load(); });
  RawSocket& early = sendHello("127.0.0.2", port, hello);
  server_->settle();
  EXPECT_TRUE(early.drain().empty());
  admitted->store(true);
  EXPECT_FALSE(early.receive().empty());
  EXPECT_EQ(acceptedCount(), 1u);
}

TEST_F(DatagramPortTest, OnlyAeadSuitesAreNegotiated) {
  const std::uint16_t port = listen({client_->identity.certificate()});
  struct Case {
    const char* offered;
    std::optional<std::string> negotiated;
  };
  const std::vector<Case> cases = {
      {"ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA", std::nullopt},
      {"ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-CHACHA20-POLY1305", "ECDHE-ECDSA-CHACHA20-POLY1305"},
      {"ECDHE-ECDSA-AES256-GCM-SHA384", "ECDHE-ECDSA-AES256-GCM-SHA384"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dtlsHandshake(port, client_->identity.identity(), c.offered), c.negotiated) << c.offered;
  // Offering everything, the library's defaults included, still ends with an AEAD suite.
  const auto any = dtlsHandshake(port, client_->identity.identity(), "ALL");
  ASSERT_TRUE(any);
  EXPECT_NE(std::string(tls::kDatagramCipherList).find(*any), std::string::npos) << *any;
}

}  // namespace
}  // namespace quandrel::net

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

  // A fresh socket bound to `address`.
  RawSocket& socketAt(const std::string& address) {
    sockets_.push_back(std::make_unique<RawSocket>(address.c_str()));
    EXPECT_TRUE(sockets_.back()->bound()) << address;
    return *sockets_.back();
  }
  // Sends `hello` to the listener from a fresh socket bound to `address`,
  // behind the cookie its knock drew: as a client that really has the
  // address does.
  RawSocket& sendHello(const std::string& address, std::uint16_t port, const Bytes& hello) {
    RawSocket& socket = socketAt(address);
    const auto cookie = socket.knock(port);
    EXPECT_TRUE(cookie) << "the knock from " << address << " is answered";
    if (cookie) socket.sendTo(port, DatagramCookie::prove(*cookie, hello));
    return socket;
  }

  std::vector<std::unique_ptr<RawSocket>> sockets_;
};

// Every ClientHello costs the listener a DTLS state: handshakes in progress
// are bounded per source address and per listener. A source at its limit
// takes the place of its own oldest handshake that has not progressed, and
// once every place is taken an address with none takes the oldest one's
// place. Datagrams are served in arrival order, so a client that gets in
// after a burst shows that the whole burst has been judged.
TEST_F(DatagramPortTest, HalfOpenHandshakesAreBoundedAndANewcomerTakesTheOldestPlace) {
  const Bytes hello = captureClientHello(client_->identity.identity());
  ASSERT_FALSE(hello.empty());
  const std::uint16_t port = listen({client_->identity.certificate()});

  // Twenty from one address keep two places: each takes its predecessor's.
  for (int i = 0; i < 20; ++i) sendHello("127.0.0.2", port, hello);
  auto [first, firstProbe] = connect(port, {server_->identity.certificate()});
  ASSERT_TRUE(firstProbe->waitForPhase(Phase::ready));
  ASSERT_EQ(acceptedCount(), 21u);
  for (std::size_t i = 0; i < 18; ++i) EXPECT_TRUE(waitForAccepted(i)->waitForPhase(Phase::cancelled)) << i;
  for (std::size_t kept : {18u, 19u}) EXPECT_FALSE(waitForAccepted(kept)->hasPhase(Phase::cancelled)) << kept;

  // Ten more addresses: six fill the eight places, and each of the other
  // four takes the place of the oldest (127.0.0.2's two, then .10's, .11's).
  for (int i = 10; i < 20; ++i) sendHello("127.0.0." + std::to_string(i), port, hello);
  ASSERT_TRUE(waitForAccepted(30));
  for (std::size_t replaced : {18u, 19u, 21u, 22u})
    EXPECT_TRUE(waitForAccepted(replaced)->waitForPhase(Phase::cancelled)) << replaced;

  // While every place is taken an address holding one below its limit
  // waits, and a client holding none gets in at once.
  sendHello("127.0.0.13", port, hello);
  auto [second, secondProbe] = connect(port, {server_->identity.certificate()});
  EXPECT_TRUE(secondProbe->waitForPhase(Phase::ready));
  EXPECT_EQ(acceptedCount(), 32u);
  EXPECT_TRUE(waitForAccepted(23)->waitForPhase(Phase::cancelled));
  for (std::size_t kept = 24; kept < 31; ++kept)
    EXPECT_FALSE(waitForAccepted(kept)->hasPhase(Phase::cancelled)) << kept;
}

// Copies of a client's hello sent with its own address (which anyone can
// forge without seeing the answers) hold both of that address's places: the
// client's own handshake still gets in at once, in place of the oldest copy.
TEST_F(DatagramPortTest, CopiesOfAHelloFromTheClientsAddressDoNotKeepItOut) {
  const Bytes hello = captureClientHello(client_->identity.identity());
  ASSERT_FALSE(hello.empty());
  const std::uint16_t port = listen({client_->identity.certificate()});
  sendHello("127.0.0.1", port, hello);
  sendHello("127.0.0.1", port, hello);
  ASSERT_TRUE(waitForAccepted(1));
  auto [client, probe] = connect(port, {server_->identity.certificate()});
  EXPECT_TRUE(probe->waitForPhase(Phase::ready));
  EXPECT_EQ(acceptedCount(), 3u);
  EXPECT_TRUE(waitForAccepted(0)->waitForPhase(Phase::cancelled));
  EXPECT_FALSE(waitForAccepted(1)->hasPhase(Phase::cancelled));
}

// A handshake that gives way to later hellos from its address after it has
// answered is ended with a fatal alert: a real client whose place went
// starts again at once rather than resending its flight into nothing.
TEST_F(DatagramPortTest, AHandshakeThatGivesWayTellsItsClient) {
  const Bytes hello = captureClientHello(client_->identity.identity());
  ASSERT_FALSE(hello.empty());
  const std::uint16_t port = listen({client_->identity.certificate()});
  RawSocket& displaced = sendHello("127.0.0.2", port, hello);
  ASSERT_FALSE(displaced.receive().empty()) << "its answer";
  server_->settle();
  displaced.drain();
  sendHello("127.0.0.2", port, hello);
  sendHello("127.0.0.2", port, hello);
  ASSERT_TRUE(waitForAccepted(2));
  EXPECT_TRUE(waitForAccepted(0)->waitForPhase(Phase::cancelled));
  const Bytes alert = displaced.receive();
  ASSERT_FALSE(alert.empty());
  EXPECT_EQ(alert[0], SSL3_RT_ALERT);
}

// A ClientHello that does not carry its own source's cookie opens nothing
// and draws nothing, whatever it carries instead: so hellos forged with a
// client's own address, at any rate, neither take its places nor draw
// answers towards it. A knock draws one answer, no larger than itself.
TEST_F(DatagramPortTest, OnlyAHelloBehindItsOwnSourcesCookieOpensAHandshake) {
  const Bytes hello = captureClientHello(client_->identity.identity());
  ASSERT_FALSE(hello.empty());
  const std::uint16_t port = listen({client_->identity.certificate()});
  RawSocket& forger = socketAt("127.0.0.2");
  RawSocket& other = socketAt("127.0.0.2");
  RawSocket& elsewhere = socketAt("127.0.0.3");
  const auto othersCookie = other.knock(port);
  const auto elsewhereCookie = elsewhere.knock(port);
  ASSERT_TRUE(othersCookie && elsewhereCookie);
  DatagramCookie::Cookie guessed{};
  guessed.fill(0x5a);
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"a bare ClientHello", hello},
      {"a guessed cookie", DatagramCookie::prove(guessed, hello)},
      {"the cookie of another port of its address", DatagramCookie::prove(*othersCookie, hello)},
      {"the cookie of another address", DatagramCookie::prove(*elsewhereCookie, hello)},
      {"a proof with nothing behind it", DatagramCookie::prove(*othersCookie, {})},
      {"a proven datagram that is no ClientHello", DatagramCookie::prove(*othersCookie, Bytes(64, 22))},
  };
  for (const auto& [what, datagram] : cases) {
    SCOPED_TRACE(what);
    for (int i = 0; i < 50; ++i) forger.sendTo(port, datagram);
  }
  auto [client, probe] = connect(port, {server_->identity.certificate()});
  ASSERT_TRUE(probe->waitForPhase(Phase::ready));
  EXPECT_EQ(acceptedCount(), 1u) << "only the client's own handshake";
  EXPECT_TRUE(forger.drain().empty());

  const DatagramCookie::Nonce nonce = DatagramCookie::randomNonce();
  forger.sendTo(port, DatagramCookie::knock(nonce));
  const Bytes answer = forger.receive();
  EXPECT_EQ(answer.size(), DatagramCookie::kKnockBytes);
  EXPECT_TRUE(DatagramCookie::cookieOf(answer, nonce));
  EXPECT_TRUE(forger.drain().empty());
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

// Held hellos of a source that becomes admitted open as many at a time as
// the source has places, newest first: opened all at once, every one but the
// last two would give way at once, before its client could answer.
TEST_F(DatagramPortTest, HeldHellosOpenAFewAtATimeNewestFirst) {
  const Bytes hello = captureClientHello(client_->identity.identity());
  ASSERT_FALSE(hello.empty());
  auto admitted = std::make_shared<std::atomic<bool>>(false);
  const std::uint16_t port = listen({client_->identity.certificate()}, {}, true,
                                    [admitted](const IPv4Address&) { return admitted->load(); });
  RawSocket& oldest = sendHello("127.0.0.2", port, hello);
  sendHello("127.0.0.2", port, hello);
  RawSocket& newest = sendHello("127.0.0.2", port, hello);
  server_->settle();
  admitted->store(true);
  EXPECT_FALSE(newest.receive().empty());
  const Bytes answer = oldest.receive();
  ASSERT_FALSE(answer.empty());
  EXPECT_EQ(answer[0], SSL3_RT_HANDSHAKE);
  server_->settle();
  for (const Bytes& more : oldest.drain()) EXPECT_NE(more.at(0), SSL3_RT_ALERT) << "it kept its place";
  EXPECT_EQ(acceptedCount(), 3u);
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

// The record opener on its own, fed records sealed here: each suite, the
// post-handshake messages (tickets, key updates, messages split over
// records), the alerts that do not end the stream, and the limits.

#include "engine/transport/net/record_opener.h"

#include <gtest/gtest.h>
#include <openssl/digest.h>

#include <vector>

namespace quandrel::net {
namespace {

// Seals records as the other side of a TLS 1.3 stream would.
class OpenerTestSealer {
public:
  OpenerTestSealer(const EVP_AEAD* aead, const EVP_MD* digest, std::size_t keyBytes, Bytes secret)
      : aead_(aead), digest_(digest), keyBytes_(keyBytes), secret_(std::move(secret)) {
    keys();
  }

  // A record of outer type 23 holding `inner` (content type and padding
  // included), as the next one.
  Bytes seal(const Bytes& inner) {
    std::uint8_t nonce[12];
    std::copy(iv_, iv_ + 12, nonce);
    for (int i = 0; i < 8; ++i) nonce[11 - i] ^= static_cast<std::uint8_t>(sequence_ >> (8 * i));
    ++sequence_;
    const std::size_t sealedBytes = inner.size() + 16;
    Bytes record = {23, 3, 3, static_cast<std::uint8_t>(sealedBytes >> 8), static_cast<std::uint8_t>(sealedBytes)};
    record.resize(5 + sealedBytes);
    std::size_t out = 0;
    EXPECT_EQ(EVP_AEAD_CTX_seal(context_.get(), record.data() + 5, &out, sealedBytes, nonce, 12, inner.data(),
                                inner.size(), record.data(), 5),
              1);
    return record;
  }

  // The next secret, as after sending a key update.
  void update() {
    Bytes next(secret_.size());
    ASSERT_TRUE(RecordOpener::expandLabel(digest_, secret_, "traffic upd", next.data(), next.size()));
    secret_ = next;
    sequence_ = 0;
    keys();
  }

private:
  void keys() {
    std::uint8_t key[32];
    ASSERT_TRUE(RecordOpener::expandLabel(digest_, secret_, "key", key, keyBytes_));
    ASSERT_TRUE(RecordOpener::expandLabel(digest_, secret_, "iv", iv_, sizeof iv_));
    context_.Reset();
    ASSERT_EQ(EVP_AEAD_CTX_init(context_.get(), aead_, key, keyBytes_, 16, nullptr), 1);
  }

  const EVP_AEAD* aead_;
  const EVP_MD* digest_;
  std::size_t keyBytes_;
  Bytes secret_;
  std::uint8_t iv_[12];
  bssl::ScopedEVP_AEAD_CTX context_;
  std::uint64_t sequence_ = 0;
};

Bytes openerTestInner(Bytes content, std::uint8_t type) {
  content.push_back(type);
  return content;
}

Bytes openerTestHandshake(std::uint8_t type, const Bytes& body) {
  Bytes message = {type, 0, static_cast<std::uint8_t>(body.size() >> 8), static_cast<std::uint8_t>(body.size())};
  message.insert(message.end(), body.begin(), body.end());
  return message;
}

TEST(RecordOpenerTest, EachSuiteOpensItsRecordsAndRefusesAnotherKey) {
  struct Case {
    std::uint16_t suite;
    const EVP_AEAD* aead;
    const EVP_MD* digest;
    std::size_t keyBytes;
  };
  const Case cases[] = {
      {0x1301, EVP_aead_aes_128_gcm(), EVP_sha256(), 16},
      {0x1302, EVP_aead_aes_256_gcm(), EVP_sha384(), 32},
      {0x1303, EVP_aead_chacha20_poly1305(), EVP_sha256(), 32},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.suite);
    const Bytes secret(EVP_MD_size(test.digest), 0x5A);
    auto opener = RecordOpener::make(test.suite, secret, 7);
    ASSERT_TRUE(opener);
    OpenerTestSealer sealer(test.aead, test.digest, test.keyBytes, secret);
    for (int i = 0; i < 7; ++i) sealer.seal({});
    const Bytes record = sealer.seal(openerTestInner({1, 2, 3}, 23));
    EXPECT_EQ(opener->roomFor(ByteSpan(record).first(record.size() - 1)), 0u) << "not whole";
    Bytes out(opener->roomFor(record));
    // Not whole yet: nothing taken.
    EXPECT_EQ(opener->open(ByteSpan(record).first(record.size() - 1), out.data(), out.size()).outcome,
              RecordOpener::Outcome::needMore);
    const RecordOpener::Opened opened = opener->open(record, out.data(), out.size());
    ASSERT_EQ(opened.outcome, RecordOpener::Outcome::data);
    EXPECT_EQ(opened.consumed, record.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(opened.bytes)), (Bytes{1, 2, 3}));
    // The same record again: its sequence number is past.
    const RecordOpener::Opened again = opener->open(record, out.data(), out.size());
    EXPECT_EQ(again.outcome, RecordOpener::Outcome::failed);
    EXPECT_EQ(again.alert, SSL_AD_BAD_RECORD_MAC);
  }
  EXPECT_FALSE(RecordOpener::make(0x1304, Bytes(32), 0)) << "a suite not handled";
  EXPECT_FALSE(RecordOpener::make(0x1301, Bytes(48), 0)) << "a secret of the wrong size";
}

TEST(RecordOpenerTest, PostHandshakeMessagesAndAlertsAsTheyCome) {
  using Outcome = RecordOpener::Outcome;
  const Bytes ticket = openerTestHandshake(4, Bytes(300, 9));
  const Bytes update = openerTestHandshake(24, {0});
  const Bytes updateRequested = openerTestHandshake(24, {1});
  // One record of the stream: its inner plaintext, and whether the other
  // side switches to its next keys after it.
  struct Record {
    Bytes inner;
    bool updates = false;
  };
  struct Expected {
    Outcome outcome;
    bool updateRequested = false;
  };
  struct Case {
    const char* name;
    std::vector<Record> records;
    std::vector<Expected> expected;
  };
  const auto cat = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Bytes data = openerTestInner({7, 7}, 23);
  const Case cases[] = {
      {"ticket", {{openerTestInner(ticket, 22)}, {data}}, {{Outcome::nothing}, {Outcome::data}}},
      {"ticket over two records",
       {{openerTestInner(Bytes(ticket.begin(), ticket.begin() + 100), 22)},
        {openerTestInner(Bytes(ticket.begin() + 100, ticket.end()), 22)},
        {data}},
       {{Outcome::nothing}, {Outcome::nothing}, {Outcome::data}}},
      {"two tickets in one record",
       {{openerTestInner(cat(ticket, ticket), 22)}, {data}},
       {{Outcome::nothing}, {Outcome::data}}},
      {"key update", {{openerTestInner(update, 22), true}, {data}}, {{Outcome::nothing}, {Outcome::data}}},
      {"key update asking for one",
       {{openerTestInner(updateRequested, 22), true}, {data}},
       {{Outcome::nothing, true}, {Outcome::data}}},
      {"ticket then key update",
       {{openerTestInner(cat(ticket, update), 22), true}, {data}},
       {{Outcome::nothing}, {Outcome::data}}},
      {"key update not at the record's end", {{openerTestInner(cat(update, ticket), 22), true}}, {{Outcome::failed}}},
      {"key update of an unknown kind", {{openerTestInner(openerTestHandshake(24, {2}), 22)}}, {{Outcome::failed}}},
      {"data inside a handshake message",
       {{openerTestInner(Bytes(ticket.begin(), ticket.begin() + 100), 22)}, {data}},
       {{Outcome::nothing}, {Outcome::failed}}},
      {"empty handshake record", {{openerTestInner({}, 22)}}, {{Outcome::failed}}},
      {"empty data and padding",
       {{cat(openerTestInner({}, 23), Bytes(50, 0))}, {data}},
       {{Outcome::nothing}, {Outcome::data}}},
      {"user_canceled", {{openerTestInner({1, 90}, 21)}, {data}}, {{Outcome::nothing}, {Outcome::data}}},
      {"close_notify", {{openerTestInner({1, 0}, 21)}}, {{Outcome::ended}}},
      {"a warning other than those", {{openerTestInner({1, 42}, 21)}}, {{Outcome::failed}}},
      {"a malformed alert", {{openerTestInner({1, 0, 0}, 21)}}, {{Outcome::failed}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Bytes secret(32, 0x11);
    auto opener = RecordOpener::make(0x1301, secret, 0);
    ASSERT_TRUE(opener);
    OpenerTestSealer sealer(EVP_aead_aes_128_gcm(), EVP_sha256(), 16, secret);
    ASSERT_EQ(test.records.size(), test.expected.size());
    for (std::size_t i = 0; i < test.records.size(); ++i) {
      const Bytes record = sealer.seal(test.records[i].inner);
      if (test.records[i].updates) sealer.update();
      Bytes out(RecordOpener::kLargestOpenedBytes);
      const RecordOpener::Opened opened = opener->open(record, out.data(), out.size());
      EXPECT_EQ(opened.outcome, test.expected[i].outcome) << "record " << i;
      EXPECT_EQ(opened.updateRequested, test.expected[i].updateRequested) << "record " << i;
      if (opened.outcome == Outcome::failed) {
        EXPECT_TRUE(opened.error);
      }
      if (opened.outcome == Outcome::data) {
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(opened.bytes)), (Bytes{7, 7}));
      }
    }
  }
}

TEST(RecordOpenerTest, ManyRecordsInARowWithoutDataFailTheStream) {
  const Bytes secret(32, 0x22);
  auto opener = RecordOpener::make(0x1301, secret, 0);
  ASSERT_TRUE(opener);
  OpenerTestSealer sealer(EVP_aead_aes_128_gcm(), EVP_sha256(), 16, secret);
  Bytes out(RecordOpener::kLargestOpenedBytes);
  const auto openNext = [&](const Bytes& inner) {
    return opener->open(sealer.seal(inner), out.data(), out.size()).outcome;
  };
  // Data in between starts the count again.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(openNext({23}), RecordOpener::Outcome::nothing);
  EXPECT_EQ(openNext({1, 23}), RecordOpener::Outcome::data);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(openNext({23}), RecordOpener::Outcome::nothing);
  EXPECT_EQ(openNext({23}), RecordOpener::Outcome::failed);
}

}  // namespace
}  // namespace quandrel::net

#pragma once

#include <openssl/aead.h>
#include <openssl/ssl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/transport/network_error.h"
#include "runtime/bytes.h"

namespace quandrel::net {

// Opens the incoming application records of an established TLS 1.3 stream
// without the TLS library: straight from the bytes the socket was read into
// into the caller's buffer, with no copy into a buffer of the library's.
//
// It takes over from the library at a record boundary, with the library's
// current read secret and the sequence number of the next record, and checks
// every record as the library would: only sealed application records, the
// record version, the length limits, the authentication, a content type
// inside. Application data is given out; close_notify ends the stream;
// session tickets are passed over; a key update derives the next read keys
// (whether the other side asked for an update in return is reported: the
// caller has the library send one); anything else fails with the alert to
// send, if any. Secrets are wiped once no longer needed.
//
// Threads: one thread at a time; it never calls the library's SSL object.
class RecordOpener {
public:
  static constexpr std::size_t kHeaderBytes = 5;
  // The most open() writes for one record (its plaintext, content type and
  // padding).
  static constexpr std::size_t kLargestOpenedBytes = (1u << 14) + 256;

  enum class Outcome {
    needMore,  // the input does not hold the whole record yet
    data,      // `bytes` of application data at the output's start
    nothing,   // a record without data (a ticket, a key update, empty data)
    ended,     // close_notify: the stream is over
    failed,    // the stream cannot go on; `error` says why
  };
  struct Opened {
    Outcome outcome = Outcome::needMore;
    std::size_t consumed = 0;  // input bytes taken (the whole record)
    std::size_t bytes = 0;
    std::optional<NetworkError> error;
    // The alert the library should send the other side, when failed.
    std::optional<std::uint8_t> alert;
    // The other side's key update asks for one in return.
    bool updateRequested = false;
  };

  // Takes over reading from `ssl`, which must be a TLS 1.3 stream past its
  // handshake whose library holds no plaintext and no byte of the next record;
  // nothing for another suite or state (the library then goes on reading).
  static std::unique_ptr<RecordOpener> fromConnection(const SSL* ssl);
  // Opens records sealed with `secret` of the suite `suite` (its IANA number)
  // from sequence number `sequence` on; nothing for a suite not handled.
  static std::unique_ptr<RecordOpener> make(std::uint16_t suite, ByteSpan secret, std::uint64_t sequence);

  ~RecordOpener();
  RecordOpener(const RecordOpener&) = delete;
  RecordOpener& operator=(const RecordOpener&) = delete;

  // The output room open() needs for the record at the start of `input`:
  // 0 while the record is not whole or its header is wrong (open() then
  // writes nothing and needs no room).
  std::size_t roomFor(ByteSpan input) const;
  // Opens the record at the start of `input` into `out`, which has `room`
  // bytes (at least roomFor(input)).
  Opened open(ByteSpan input, std::uint8_t* out, std::size_t room);

  // A cipher suite handled: its AEAD and hash.
  struct Suite;

  // HKDF-Expand-Label of TLS 1.3 with an empty context; false on failure.
  static bool expandLabel(const EVP_MD* digest, ByteSpan secret, const char* label, std::uint8_t* out,
                          std::size_t outBytes);

private:
  RecordOpener(const Suite& suite, ByteSpan secret, std::uint64_t sequence);
  // Keys for `secret_`; false on failure.
  bool installKeys();
  // The next read secret (a key update) and its keys.
  bool updateKeys();
  Opened handshakeRecord(const std::uint8_t* data, std::size_t size);
  Opened alertRecord(const std::uint8_t* data, std::size_t size);
  // A record without data; fails after too many of them in a row.
  Opened withoutData(Opened opened);

  const Suite& suite_;
  std::array<std::uint8_t, 48> secret_{};
  std::array<std::uint8_t, 12> iv_{};
  bssl::ScopedEVP_AEAD_CTX context_;
  bool keyed_ = false;
  std::uint64_t sequence_;
  // A post-handshake message not yet whole.
  Bytes handshake_;
  // Records in a row that gave no data.
  unsigned withoutData_ = 0;
};

}  // namespace quandrel::net

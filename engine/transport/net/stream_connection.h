#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "engine/transport/net/connection_base.h"
#include "engine/transport/net/record_decryptor.h"
#include "engine/transport/net/socket_writer.h"

namespace quandrel::net {

// TLS 1.3 over TCP. Outgoing connections connect on start(); accepted ones
// begin the server handshake on start(). Socket writes are tried at once
// (non-blocking) and wait for writability only when the kernel buffer is
// full; a long send is written in batches of many records while the rest is
// encrypted; a send completes when its last encrypted byte has been written.
// Short sends made on the queue's own thread wait for the end of its turn
// (the work queued there before it runs first): those of one turn are sealed
// together, into as few records as they fill, and written with one system
// call; sends of up to 128 KiB made there are sealed at once and written
// with them. A short send made elsewhere (exclusively with the queue, see
// IoSection) goes at once, so it never waits for the queue's thread.
// From the first long send on, a writer thread of the connection's own
// writes every batch (see SocketWriter), so that the kernel's work of sending
// runs beside the encryption of the next batch; likewise from the first long
// receiveInto on, or once the kernel holds more than one whole socket read
// (a long transfer coming in), a reader thread reads the socket and a
// decrypting thread decrypts what it read (see RecordDecryptor), while the
// queue hands the plaintext to the receivers: at most eight chunks of 224 KiB
// wait undecrypted, and at most 1 MiB of plaintext waits for the queue.
// Before that, the queue reads and decrypts itself: reading runs ahead of
// the receiver by at most `bufferLimit` plaintext bytes (plus at most 256
// KiB not yet decrypted); the socket is read straight into the TLS library's
// input, in large reads also while the receiver lags. Plaintext is kept in
// pieces the size of the receives asked for, so that a piece is usually
// handed over without a copy. A receiver that takes its bytes with
// receiveInto has them decrypted straight into its buffer while the queue
// decrypts (copied into it from the pieces once the decrypting thread runs);
// while it does, the queue holds plaintext ahead of it by one record at
// most (16 KiB), just enough to notice the other side's close or alert
// while nothing is asked.
//
// While the decrypting thread runs, `sslMutex_` guards the SSL object; what
// the library writes while that thread reads waits there (see
// RecordDecryptor) and joins the queue's output before the queue's next
// write, so that the output stays the queue's alone.
class StreamConnection final : public ConnectionBase {
public:
  struct Options {
    std::size_t bufferLimit = 256 * 1024;
    double retryInterval = 1.0;
  };

  // Outgoing.
  StreamConnection(asio::io_context& io, Endpoint to, bssl::UniquePtr<SSL> ssl, std::optional<NetworkError> setupError,
                   VerifyCallback verify, Options options);
  // Accepted on `socket`.
  StreamConnection(asio::io_context& io, asio::ip::tcp::socket socket, bssl::UniquePtr<SSL> ssl,
                   std::optional<NetworkError> setupError, VerifyCallback verify, Options options);
  ~StreamConnection() override;

  void start() override;
  void cancel() override;
  bool handshakeProgressed() const override;
  void send(Bytes data, SendCompletion completion) override;
  void receive(std::size_t maximumLength, ReceiveCompletion completion) override;
  void receiveInto(Bytes buffer, std::size_t maximumLength, ReceiveCompletion completion) override;
  std::vector<std::string> interfaceNames() const override;

private:
  std::shared_ptr<StreamConnection> self() { return std::static_pointer_cast<StreamConnection>(shared_from_this()); }
  std::weak_ptr<StreamConnection> weak() { return self(); }

  void connectSocket();
  void connected(const std::error_code& error);
  void beginHandshake();
  void readSocket();
  // Reads what the kernel holds; false when nothing new is there to process.
  bool pullSocket();
  void armReadWait();
  void startDecryptor();
  // pullSocket's work once the decrypting thread runs: takes its plaintext.
  bool pullDecrypted();
  void decryptorReady();
  void process();
  void setUpBuffers();
  void driveHandshake();
  void readPlaintext();
  void serveReceives();
  // Has plaintext read in pieces of `pieceBytes` from now on.
  void usePieceBytes(std::size_t pieceBytes);
  // Up to `maximumLength` (at least 1) buffered plaintext bytes, in order.
  Bytes takePlaintext(std::size_t maximumLength);
  // Serves the receiveInto at the front of the receives: buffered plaintext
  // first, then records decrypted straight into its buffer. False when it
  // must wait for more (or the connection ended while reading).
  bool serveInto(PendingReceive& next);
  // Drops the first piece of plaintext, all of it taken; one the decrypting
  // thread made is kept to be given back to it.
  void retireFront();
  // Moves up to `count` buffered plaintext bytes to the end of `buffer`.
  void appendPlaintext(Bytes& buffer, std::size_t count);
  // Decrypts into the end of `buffer` until it holds `limit` bytes or the
  // library has no whole record left; gives the library's error (none when
  // the limit was reached). What is decrypted stays in `buffer`.
  int decryptInto(Bytes& buffer, std::size_t limit);
  // Handles why a read stopped: the stream's end, nothing more for now, or a
  // failure (which ends the connection). False after a failure.
  bool readStopped(int sslError);
  // The receive at the front takes its bytes with receiveInto.
  bool intoWaiting() const { return !receives_.empty() && receives_.front().appends; }
  void writeRecord(Bytes data, SendCompletion completion);
  // Seals `data` into records queued for the socket; false (the connection
  // failed) when the library refuses.
  bool seal(const Bytes& data);
  // Seals `data` into the output now and writes it at the end of the turn
  // (at once when much is waiting), with whatever else the turn sends.
  void sealForEndOfTurn(const Bytes& data, SendCompletion completion);
  // Has the end of this turn seal the short sends waiting and write the
  // output (posted once per turn).
  void writeAtEndOfTurn();
  // Seals the short sends waiting for the end of the turn, and writes them
  // unless `flush` is false (the caller writes them with what it seals next).
  void sealWaiting(bool flush = true);
  void flushOutput();
  // Appends what the library wrote while the decrypting thread read to the
  // output; with `sslMutex_` held (or the decrypting thread stopped).
  void takeDivertedOutput();
  // takeDivertedOutput, then flushOutput.
  void flushDivertedOutput();
  void startWriter();
  // Hands the bytes not yet written to the writer thread.
  void handToWriter();
  void writerReported(std::uint64_t written, std::optional<std::error_code> error);
  // Completes the sends whose last byte has been written.
  void completeWrittenSends();
  bool peerStillListens() const override { return !peerClosed_; }
  void closeTransport() override;
  bool plaintextFull() const { return plainBytes_ >= readAhead_; }

  Options options_;
  bool outgoing_;
  asio::ip::tcp::socket socket_;
  bool handshaking_ = false;
  bool reading_ = false;  // a wait for readability is armed
  bool pulling_ = false;
  bool socketEof_ = false;  // the socket has no more bytes; the stream ends after them
  bool writeWaiting_ = false;
  bool peerClosed_ = false;

  // Short sends of this turn of the queue, not sealed yet (see the class
  // comment), and their completions in order.
  Bytes waitingPlain_;
  std::vector<SendCompletion> waitingCompletions_;
  bool sealPosted_ = false;

  Bytes out_;
  std::size_t outOffset_ = 0;
  std::uint64_t totalQueued_ = 0;
  std::uint64_t totalWritten_ = 0;
  // Writes in place of flushOutput once a long send came; stopped (joined)
  // before the socket closes. `writerBase_` bytes were written before it.
  std::unique_ptr<SocketWriter> writer_;
  std::uint64_t writerBase_ = 0;
  mutable std::mutex sslMutex_;
  // Reads and decrypts in place of pullSocket and readPlaintext once a long
  // transfer comes in; stopped (joined) before the socket closes and before
  // cancel() writes close_notify.
  std::unique_ptr<RecordDecryptor> decryptor_;

  // Decrypted bytes not yet received, in pieces; the first one is taken from
  // `plainOffset_` on. `plainBytes_` counts what is left in all of them.
  std::deque<Bytes> plain_;
  std::size_t plainOffset_ = 0;
  std::size_t plainBytes_ = 0;
  // Pieces of the decrypting thread copied out, given back at the next take.
  std::vector<Bytes> donePieces_;
  std::size_t pieceBytes_ = 16 * 1024;
  // Plaintext decrypted ahead of the receiver at most: `bufferLimit`, or one
  // record after a receiveInto.
  std::size_t readAhead_ = 0;
  // Plaintext is read here first; see readPlaintext.
  Bytes readScratch_;
};

}  // namespace quandrel::net

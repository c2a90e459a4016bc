#include "engine/transport/net/tls_support.h"

#include <openssl/err.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>

#include <asio/error.hpp>

#include "engine/transport/local_ipv4_interface.h"
#include "runtime/close_on_exec.h"

namespace quandrel::net::tls {

std::error_code reopenForConnect(asio::ip::tcp::socket& socket) {
  std::error_code error;
  socket.close(error);
  openCloseOnExec(socket, asio::ip::tcp::v4(), error);
  if (!error) socket.set_option(asio::ip::tcp::no_delay(true), error);
  return error;
}

namespace {

int verifierIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

Bytes bufferBytes(const CRYPTO_BUFFER* buffer) {
  const std::uint8_t* data = CRYPTO_BUFFER_data(buffer);
  return Bytes(data, data + CRYPTO_BUFFER_len(buffer));
}

ssl_verify_result_t verifyPresented(SSL* ssl, std::uint8_t* alert) {
  *alert = SSL_AD_BAD_CERTIFICATE;
  const auto* verify = static_cast<const VerifyCallback*>(SSL_get_ex_data(ssl, verifierIndex()));
  const STACK_OF(CRYPTO_BUFFER)* chain = SSL_get0_peer_certificates(ssl);
  if (verify == nullptr || !*verify || chain == nullptr || sk_CRYPTO_BUFFER_num(chain) == 0)
    return ssl_verify_invalid;
  PresentedCertificates presented;
  presented.leaf = bufferBytes(sk_CRYPTO_BUFFER_value(chain, 0));
  for (std::size_t i = 1; i < sk_CRYPTO_BUFFER_num(chain); ++i)
    presented.chain.push_back(bufferBytes(sk_CRYPTO_BUFFER_value(chain, i)));
  try {
    // A copy, so that a callback replacing itself does not destroy the
    // function while it runs.
    const VerifyCallback callback = *verify;
    return callback(presented) ? ssl_verify_ok : ssl_verify_invalid;
  } catch (const std::exception&) {
    return ssl_verify_invalid;
  }
}

int bioCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

int bioRead(BIO* bio, char* out, int length) {
  BIO_clear_retry_flags(bio);
  auto* channel = static_cast<BioChannel*>(BIO_get_data(bio));
  if (channel == nullptr || length <= 0) return 0;
  const std::size_t available = channel->available();
  if (available == 0) {
    BIO_set_retry_read(bio);
    return -1;
  }
  const std::size_t count = std::min(available, static_cast<std::size_t>(length));
  std::memcpy(out, channel->input.data() + channel->inputOffset, count);
  channel->inputOffset += count;
  if (channel->inPlace) {
    if (channel->inputOffset == channel->inputEnd) channel->inputOffset = channel->inputEnd = 0;
  } else if (channel->datagram || channel->inputOffset == channel->input.size()) {
    channel->input.clear();
    channel->inputOffset = 0;
  }
  return static_cast<int>(count);
}

int bioWrite(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  auto* channel = static_cast<BioChannel*>(BIO_get_data(bio));
  if (channel == nullptr || length < 0) return -1;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  if (channel->divertedOutput != nullptr)
    channel->divertedOutput->insert(channel->divertedOutput->end(), bytes, bytes + length);
  else if (channel->output)
    channel->output(bytes, static_cast<std::size_t>(length));
  channel->written += static_cast<std::uint64_t>(length);
  return length;
}

long bioControl(BIO*, int command, long, void*) {
  switch (command) {
    case BIO_CTRL_FLUSH:
      return 1;
    default:
      return 0;
  }
}

const BIO_METHOD* channelMethod() {
  static const BIO_METHOD* method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_TYPE_SOURCE_SINK | BIO_get_new_index(), "quandrel channel");
    BIO_meth_set_create(made, bioCreate);
    BIO_meth_set_read(made, bioRead);
    BIO_meth_set_write(made, bioWrite);
    BIO_meth_set_ctrl(made, bioControl);
    return made;
  }();
  return method;
}

}  // namespace

std::expected<bssl::UniquePtr<SSL_CTX>, NetworkError> makeContext(const SecurityParameters& parameters) {
  if (parameters.identity == nullptr) return std::unexpected(NetworkError::other("no identity to present"));
  const bool datagram = parameters.transport == Transport::datagram;
  bssl::UniquePtr<SSL_CTX> context(SSL_CTX_new(datagram ? DTLS_method() : TLS_method()));
  if (!context) return std::unexpected(secureChannelError(SSL_ERROR_SSL));
  const std::uint16_t version = datagram ? DTLS1_2_VERSION : TLS1_3_VERSION;
  if (SSL_CTX_set_min_proto_version(context.get(), version) != 1 ||
      SSL_CTX_set_max_proto_version(context.get(), version) != 1)
    return std::unexpected(secureChannelError(SSL_ERROR_SSL));
  // TLS 1.3 offers only AEAD suites already; DTLS 1.2 would also take CBC.
  if (datagram && SSL_CTX_set_strict_cipher_list(context.get(), kDatagramCipherList) != 1)
    return std::unexpected(secureChannelError(SSL_ERROR_SSL));
  if (!parameters.identity->install(context.get()))
    return std::unexpected(NetworkError::tls(0, "the identity was refused by the TLS library"));
  SSL_CTX_set_custom_verify(context.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, verifyPresented);
  SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_OFF);
  SSL_CTX_set_options(context.get(), SSL_OP_NO_TICKET | (datagram ? SSL_OP_NO_QUERY_MTU : 0));
  ERR_clear_error();
  return context;
}

void attachVerifier(SSL* ssl, const VerifyCallback* verify) {
  SSL_set_ex_data(ssl, verifierIndex(), const_cast<VerifyCallback*>(verify));
}

BIO* newChannelBio(BioChannel* channel) {
  BIO* bio = BIO_new(channelMethod());
  if (bio != nullptr) BIO_set_data(bio, channel);
  return bio;
}

NetworkError secureChannelError(int sslError) {
  const std::uint32_t packed = ERR_get_error();
  ERR_clear_error();
  if (packed != 0) {
    char text[256];
    ERR_error_string_n(packed, text, sizeof text);
    return NetworkError::tls(static_cast<std::int32_t>(packed), text);
  }
  if (sslError == SSL_ERROR_SYSCALL || sslError == SSL_ERROR_ZERO_RETURN)
    return NetworkError::posix(ECONNRESET);
  const char* description = SSL_error_description(sslError);
  return NetworkError::tls(sslError, description != nullptr ? description : "secure channel error");
}

NetworkError posixError(const std::error_code& error) {
  if (error == asio::error::eof) return NetworkError::posix(ECONNRESET);
  return NetworkError::fromErrorCode(error);
}

std::optional<Bytes> peerLeaf(const SSL* ssl) {
  const STACK_OF(CRYPTO_BUFFER)* chain = SSL_get0_peer_certificates(ssl);
  if (chain == nullptr || sk_CRYPTO_BUFFER_num(chain) == 0) return std::nullopt;
  return bufferBytes(sk_CRYPTO_BUFFER_value(chain, 0));
}

asio::ip::address_v4 toAsio(const IPv4Address& address) { return asio::ip::address_v4(address.octets); }

IPv4Address fromAsio(const asio::ip::address_v4& address) { return IPv4Address{address.to_bytes()}; }

Endpoint fromAsio(const asio::ip::tcp::endpoint& endpoint) {
  if (!endpoint.address().is_v4()) return Endpoint{};
  return Endpoint{fromAsio(endpoint.address().to_v4()), endpoint.port()};
}

Endpoint fromAsio(const asio::ip::udp::endpoint& endpoint) {
  if (!endpoint.address().is_v4()) return Endpoint{};
  return Endpoint{fromAsio(endpoint.address().to_v4()), endpoint.port()};
}

namespace {

std::mutex& lookupMutex() {
  static std::mutex* const mutex = new std::mutex();
  return *mutex;
}

LocalInterfaceLookup& installedLookup() {
  static auto* const lookup = new LocalInterfaceLookup();
  return *lookup;
}

}  // namespace

std::vector<std::string> interfacesWithAddress(const asio::ip::address& local,
                                               std::span<const LocalIPv4Interface> interfaces) {
  std::vector<std::string> names;
  if (!local.is_v4() || local.is_loopback() || local.is_unspecified()) return names;
  const IPv4Address address = fromAsio(local.to_v4());
  for (const LocalIPv4Interface& item : interfaces)
    if (item.address == address) names.push_back(item.name);
  return names;
}

std::vector<std::string> interfacesWithAddress(const asio::ip::address& local) {
  LocalInterfaceLookup lookup;
  {
    std::lock_guard lock(lookupMutex());
    lookup = installedLookup();
  }
  if (!lookup) return {};
  return interfacesWithAddress(local, lookup());
}

void setLocalInterfaceLookup(LocalInterfaceLookup lookup) {
  std::lock_guard lock(lookupMutex());
  installedLookup() = std::move(lookup);
}

bool looksLikeClientHello(ByteSpan datagram) {
  // Record: type(1) version(2) epoch(2) sequence(6) length(2); then the
  // handshake header's message type.
  constexpr std::size_t kRecordHeader = 13;
  constexpr std::uint8_t kHandshake = 22;
  constexpr std::uint8_t kClientHello = 1;
  return datagram.size() > kRecordHeader && datagram[0] == kHandshake && datagram[1] == 0xFE && datagram[3] == 0 &&
         datagram[4] == 0 && datagram[kRecordHeader] == kClientHello;
}

bool isTransientRouteError(const std::error_code& error) {
  if (error.category() != asio::error::get_system_category() && error.category() != std::system_category() &&
      error.category() != std::generic_category())
    return false;
  switch (error.value()) {
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EPERM:
    case EACCES:
    case EADDRNOTAVAIL:
      return true;
    default:
      return false;
  }
}

}  // namespace quandrel::net::tls

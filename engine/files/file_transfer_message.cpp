#include "engine/files/file_transfer_message.h"

#include <algorithm>
#include <utility>

#include "runtime/error.h"

namespace quandrel {

namespace {

using M = FileTransferMessage;

FileCapabilities capabilitiesOf(const WireMessage& m) { return {m.appVersion, m.fileVersion, m.filePasteVersion}; }

M::Payload readOffer(WireMessage& m) {
  if (!m.manifest) fail(FileTransferError::revoked);
  m.manifest->validate(FileManifest::maximumEntries, FileManifest::maximumBytes);
  return M::Offer{std::move(*m.manifest)};
}

M::Payload readManifestStart(const WireMessage& m) {
  if (!m.offset || *m.offset > M::kMaximumManifestBytes) fail(FileTransferError::revoked);
  if (*m.offset == 0) fail(FileTransferError::limitExceeded);
  return M::ManifestStart{*m.offset};
}

M::Payload readManifestChunk(WireMessage& m) {
  if (!m.offset || !m.data) fail(FileTransferError::revoked);
  if (m.data->empty() || m.data->size() > M::kManifestPieceBytes) fail(FileTransferError::invalidSequence);
  return M::ManifestChunk{*m.offset, std::move(*m.data)};
}

M::Payload readChunk(WireMessage& m) {
  if (!m.entry || !m.offset || !m.data || m.data->empty() || m.data->size() > M::kMaximumFilePieceBytes)
    fail(FileTransferError::invalidSequence);
  return M::Chunk{*m.entry, *m.offset, std::move(*m.data)};
}

Uuid requiredEntry(const WireMessage& m) {
  if (!m.entry) fail(FileTransferError::invalidSequence);
  return *m.entry;
}

std::optional<std::string> takeText(BoxedOptional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The kind-specific part of a message that carries a transfer.
M::Payload readPayload(WireMessage& m) {
  const auto command = m.command();
  if (!command) fail(FileTransferError::invalidSequence);
  switch (*command) {
    case WireCommand::filePreparing:
      return M::Preparing{};
    case WireCommand::fileOffer:
      return readOffer(m);
    case WireCommand::fileManifestStart:
      return readManifestStart(m);
    case WireCommand::fileManifestChunk:
      return readManifestChunk(m);
    case WireCommand::fileManifestEnd:
      return M::ManifestEnd{};
    case WireCommand::fileAccept:
      return M::Accept{};
    case WireCommand::fileBegin:
      return M::Begin{requiredEntry(m)};
    case WireCommand::fileChunk:
      return readChunk(m);
    case WireCommand::fileEnd:
      return M::End{requiredEntry(m), takeText(m.fileDigest)};
    case WireCommand::fileCommit:
      return M::Commit{};
    case WireCommand::fileReady:
      return M::Ready{};
    case WireCommand::fileCancel:
      return M::Cancel{takeText(m.fileFailure)};
    default:
      fail(FileTransferError::invalidSequence);
  }
}

// Writes the fields of one payload into `m`.
struct PayloadWriter {
  WireMessage& m;

  void operator()(const FileCapabilities& p) const {
    m.appVersion = p.appVersion;
    m.fileVersion = p.fileVersion;
    m.filePasteVersion = p.filePasteVersion;
  }
  void operator()(const M::Offer& p) const { m.manifest = p.manifest; }
  void operator()(const M::ManifestStart& p) const { m.offset = p.length; }
  void operator()(const M::ManifestChunk& p) const {
    m.offset = p.offset;
    m.data = p.data;
  }
  void operator()(const M::Begin& p) const { m.entry = p.entry; }
  void operator()(const M::Chunk& p) const {
    m.entry = p.entry;
    m.offset = p.offset;
    m.data = p.data;
  }
  void operator()(const M::End& p) const {
    m.entry = p.entry;
    if (p.digest) m.fileDigest = *p.digest;
  }
  void operator()(const M::Cancel& p) const {
    if (p.failure) m.fileFailure = *p.failure;
  }
  void operator()(const auto&) const {}  // kinds without fields of their own
};

constexpr WireCommand kCommands[] = {
    WireCommand::fileCapabilities, WireCommand::filePreparing,     WireCommand::fileOffer,
    WireCommand::fileManifestStart, WireCommand::fileManifestChunk, WireCommand::fileManifestEnd,
    WireCommand::fileAccept,       WireCommand::fileBegin,         WireCommand::fileChunk,
    WireCommand::fileEnd,          WireCommand::fileCommit,        WireCommand::fileReady,
    WireCommand::fileCancel,
};
static_assert(std::size(kCommands) == std::variant_size_v<M::Payload>);

}  // namespace

std::optional<FileTransferMessage> FileTransferMessage::read(WireMessage&& message) {
  const auto command = message.command();
  if (command == WireCommand::fileCapabilities) return M{message.transfer, message.epoch, capabilitiesOf(message)};
  if (!message.transfer) {
    if (command != WireCommand::fileCancel) return std::nullopt;
    return M{std::nullopt, message.epoch, Cancel{takeText(message.fileFailure)}};
  }
  Payload payload = readPayload(message);
  return M{message.transfer, message.epoch, std::move(payload)};
}

WireMessage FileTransferMessage::toWire() const {
  WireMessage m(kCommands[payload.index()]);
  m.transfer = transfer;
  std::visit(PayloadWriter{m}, payload);
  return m;
}

FileTransferMessage FileTransferMessage::cancel(std::optional<Uuid> transfer, std::optional<std::string_view> word) {
  std::optional<std::string> failure;
  if (word) failure = std::string(*word);
  return {transfer, std::nullopt, Cancel{std::move(failure)}};
}

std::optional<WireMessage> FileTransferMessage::inlineOffer(const Uuid& transfer, const FileManifest& manifest) {
  if (manifest.version != 1) return std::nullopt;
  WireMessage offer = make(transfer, Offer{manifest}).toWire();
  // Measured as the lane will frame it: with the connection's epoch stamped.
  WireMessage framed = offer;
  framed.epoch = Uuid();
  if (framed.encodeJson().size() > kFrameBytes) return std::nullopt;
  return offer;
}

std::vector<WireMessage> FileTransferMessage::manifestUpload(const Uuid& transfer, ByteSpan manifestJson) {
  if (manifestJson.empty() || manifestJson.size() > kMaximumManifestBytes) fail(FileTransferError::limitExceeded);
  std::vector<WireMessage> messages;
  messages.reserve(2 + (manifestJson.size() + kManifestPieceBytes - 1) / kManifestPieceBytes);
  messages.push_back(make(transfer, ManifestStart{manifestJson.size()}).toWire());
  for (std::size_t offset = 0; offset < manifestJson.size(); offset += kManifestPieceBytes) {
    const auto piece = manifestJson.subspan(offset, std::min(kManifestPieceBytes, manifestJson.size() - offset));
    messages.push_back(make(transfer, ManifestChunk{offset, Bytes(piece.begin(), piece.end())}).toWire());
  }
  messages.push_back(make(transfer, ManifestEnd{}).toWire());
  return messages;
}

}  // namespace quandrel

#include "engine/paste/paste_message.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "core/file_manifest.h"
#include "runtime/error.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

constexpr std::string_view kPastePrefix = "paste";

using Unusable = PasteMessage::Unusable;

Unusable dropped() { return Unusable{std::nullopt}; }
Unusable outOfSequence() { return Unusable{FileTransferError::invalidSequence}; }

// A left-out item's name as another machine wrote it, shown to the person:
// text of one line, of reasonable length.
bool showableName(std::string_view name) {
  return !name.empty() && name.size() <= PasteMessage::kMaximumLeftOutNameBytes && isValidUtf8(name) &&
         !containsControlCharacter(name);
}

std::vector<PasteMissingItem> readLeftOut(const std::vector<PasteLeftOut>& listed) {
  std::vector<PasteMissingItem> leftOut;
  for (const auto& item : listed) {
    if (leftOut.size() == PasteMessage::kMaximumOfferNames) break;
    if (!showableName(item.name)) continue;
    leftOut.push_back({item.name, PasteMessage::reasonOfWord(item.reason).value_or(PasteItemMissing::notSent)});
  }
  return leftOut;
}

// `name` as it travels: well-formed UTF-8, control and format characters
// shown as U+FFFD, cut to at most `bytes` bytes at a character boundary.
std::string shownName(const std::string& name, std::size_t bytes) {
  std::string shown = replaceControlCharacters(wellFormedUtf8(name), "\xEF\xBF\xBD");
  if (shown.size() <= bytes) return shown;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(shown[end]) & 0xC0) == 0x80) --end;
  shown.resize(end);
  return shown;
}

PasteMessage::Payload readOffer(WireMessage& m) {
  if (!m.epoch || !m.fileNames || !PasteMessage::validNames(*m.fileNames)) return dropped();
  std::optional<ClipboardSourceRevision> revision;
  if (m.clipboardSourceRevision) revision = *m.clipboardSourceRevision;
  PasteMessage::Offer offer{*m.transfer, std::move(*m.fileNames), m.offset, revision, {}, m.fileCut.value_or(false)};
  if (m.fileLeftOut) offer.leftOut = readLeftOut(*m.fileLeftOut);
  return offer;
}

PasteMessage::Payload readEntryReply(const WireMessage& m) {
  if (!m.entry || !m.fileEntryDecision) return dropped();
  const auto decision = json::enumFromString<PasteEntryDecision>(*m.fileEntryDecision);
  if (!decision) return dropped();
  return PasteMessage::EntryReply{*m.entry, *decision};
}

PasteMessage::Payload readChunk(WireMessage& m) {
  if (!m.entry || !m.offset || !m.data || m.data->empty() || m.data->size() > PasteMessage::kMaximumChunkBytes)
    return outOfSequence();
  return PasteMessage::Chunk{*m.entry, *m.offset, std::move(*m.data)};
}

// The kind-specific part of a message that carries a transfer.
PasteMessage::Payload readPayload(WireMessage& m) {
  const auto command = m.command();
  if (!command) return outOfSequence();
  switch (*command) {
    case WireCommand::pasteOffer:
      return readOffer(m);
    case WireCommand::pasteRequest:
      if (!m.entry) return Unusable{FileTransferError::revoked};
      return PasteMessage::Request{*m.entry, m.filePasteVersion && *m.filePasteVersion >= PasteMessage::kDecisionVersion};
    case WireCommand::pasteEntryReply:
      return readEntryReply(m);
    case WireCommand::pasteCancel: {
      std::optional<std::string> failure;
      if (m.fileFailure) failure = std::move(*m.fileFailure);
      return PasteMessage::Cancel{std::move(failure)};
    }
    case WireCommand::pasteComplete:
      return PasteMessage::Complete{};
    case WireCommand::pasteEntry:
      if (!m.fileEntry) return outOfSequence();
      return PasteMessage::Entry{std::move(*m.fileEntry), m.filePasteVersion == PasteMessage::kDecisionVersion};
    case WireCommand::pasteChunk:
      return readChunk(m);
    case WireCommand::pasteEnd:
      if (!m.entry || !m.fileDigest) return outOfSequence();
      return PasteMessage::End{*m.entry, std::move(*m.fileDigest)};
    case WireCommand::pasteCommit:
      return PasteMessage::Commit{};
    default:
      return outOfSequence();
  }
}

// Writes the fields of one payload into `m`.
struct PayloadWriter {
  WireMessage& m;

  void operator()(const PasteMessage::Offer& p) const {
    const std::size_t carried = std::min(p.names.size(), PasteMessage::kMaximumOfferNames);
    m.fileNames = std::vector<std::string>(p.names.begin(), p.names.begin() + static_cast<std::ptrdiff_t>(carried));
    m.offset = p.itemCount;
    if (p.sourceRevision) m.clipboardSourceRevision = *p.sourceRevision;
    if (!p.leftOut.empty()) {
      std::vector<PasteLeftOut> listed;
      for (const auto& item : p.leftOut) {
        if (listed.size() == PasteMessage::kMaximumOfferNames) break;
        listed.push_back({item.name, std::string(PasteMessage::reasonWord(item.reason))});
      }
      m.fileLeftOut = std::move(listed);
    }
    if (p.cut) m.fileCut = true;
  }
  void operator()(const PasteMessage::Clear&) const {}
  void operator()(const PasteMessage::Request& p) const {
    m.entry = p.offer;
    if (p.admitEntries) m.filePasteVersion = PasteMessage::kDecisionVersion;
  }
  void operator()(const PasteMessage::Entry& p) const {
    m.fileEntry = p.entry;
    if (p.decisions) m.filePasteVersion = PasteMessage::kDecisionVersion;
  }
  void operator()(const PasteMessage::EntryReply& p) const {
    m.entry = p.entry;
    m.fileEntryDecision = std::string(json::enumToString(p.decision));
  }
  void operator()(const PasteMessage::Chunk& p) const {
    m.entry = p.entry;
    m.offset = p.offset;
    m.data = p.data;
  }
  void operator()(const PasteMessage::End& p) const {
    m.entry = p.entry;
    m.fileDigest = p.digest;
  }
  void operator()(const PasteMessage::Commit&) const {}
  void operator()(const PasteMessage::Complete&) const {}
  void operator()(const PasteMessage::Cancel& p) const {
    if (p.failure) m.fileFailure = *p.failure;
  }
  void operator()(const PasteMessage::Unusable&) const { fail(FileTransferError::invalidSequence); }
};

WireCommand commandOf(const PasteMessage::Payload& payload) {
  static constexpr WireCommand kCommands[] = {
      WireCommand::pasteOffer, WireCommand::pasteClear,  WireCommand::pasteRequest,  WireCommand::pasteEntry,
      WireCommand::pasteEntryReply, WireCommand::pasteChunk, WireCommand::pasteEnd, WireCommand::pasteCommit,
      WireCommand::pasteComplete, WireCommand::pasteCancel,
  };
  static_assert(std::size(kCommands) + 1 == std::variant_size_v<PasteMessage::Payload>);
  if (std::holds_alternative<PasteMessage::Unusable>(payload)) fail(FileTransferError::invalidSequence);
  return kCommands[payload.index()];
}

}  // namespace

bool PasteMessage::isPasteKind(std::string_view kind) { return kind.starts_with(kPastePrefix); }

std::optional<PasteMessage> PasteMessage::read(WireMessage&& message) {
  if (!isPasteKind(message.kind)) return std::nullopt;
  PasteMessage read{message.transfer, message.epoch, std::nullopt, Clear{}};
  if (message.command() == WireCommand::pasteClear) {
    read.transfer.reset();
    return read;
  }
  if (!message.transfer) {
    read.payload = dropped();
    return read;
  }
  read.payload = readPayload(message);
  const bool streaming = std::holds_alternative<Entry>(read.payload) || std::holds_alternative<Chunk>(read.payload) ||
                         std::holds_alternative<End>(read.payload) || std::holds_alternative<Commit>(read.payload);
  if (streaming) read.totalBytes = message.fileTotalBytes;
  return read;
}

WireMessage PasteMessage::toWire() && {
  Bytes content;
  auto* chunk = std::get_if<Chunk>(&payload);
  if (chunk) content = std::exchange(chunk->data, {});
  WireMessage m = std::as_const(*this).toWire();
  if (chunk) m.data = std::move(content);
  return m;
}

WireMessage PasteMessage::toWire() const& {
  WireMessage m(commandOf(payload));
  if (!std::holds_alternative<Clear>(payload)) m.transfer = transfer;
  if (std::holds_alternative<Entry>(payload) || std::holds_alternative<Chunk>(payload) ||
      std::holds_alternative<End>(payload) || std::holds_alternative<Commit>(payload))
    m.fileTotalBytes = totalBytes;
  std::visit(PayloadWriter{m}, payload);
  return m;
}

PasteMessage PasteMessage::offer(const Uuid& offer, const std::vector<std::string>& names,
                                 std::optional<ClipboardSourceRevision> sourceRevision,
                                 std::vector<PasteMissingItem> leftOut, bool cut) {
  if (names.empty() || names.size() > kMaximumOfferedItems) fail(FileTransferError::limitExceeded);
  if (!validNames(names)) fail(FileTransferError::unsafePath);
  const std::size_t carried = std::min(names.size(), kMaximumOfferNames);
  if (leftOut.size() > kMaximumOfferNames) leftOut.resize(kMaximumOfferNames);
  for (auto& item : leftOut) item.name = shownName(item.name, kMaximumLeftOutNameBytes);
  Offer payload{offer,
                std::vector<std::string>(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(carried)),
                names.size(),
                std::move(sourceRevision),
                std::move(leftOut),
                cut};
  return make(offer, std::move(payload));
}

std::string_view PasteMessage::reasonWord(PasteItemMissing reason) {
  switch (reason) {
    case PasteItemMissing::notLocal:
      return "notLocal";
    case PasteItemMissing::unusableName:
      return "unusableName";
    case PasteItemMissing::sameName:
      return "sameName";
    case PasteItemMissing::notSent:
      return "notSent";
  }
  return "notSent";
}

std::optional<PasteItemMissing> PasteMessage::reasonOfWord(std::string_view word) {
  for (auto reason : {PasteItemMissing::notLocal, PasteItemMissing::unusableName, PasteItemMissing::sameName,
                      PasteItemMissing::notSent}) {
    if (reasonWord(reason) == word) return reason;
  }
  return std::nullopt;
}

PasteMessage PasteMessage::clear() { return PasteMessage{std::nullopt, std::nullopt, std::nullopt, Clear{}}; }

PasteMessage PasteMessage::request(const Uuid& transfer, const Uuid& offer) {
  return make(transfer, Request{offer, true});
}

PasteMessage PasteMessage::cancel(const Uuid& transfer, std::string_view failureWord) {
  return make(transfer, Cancel{std::string(failureWord)});
}

PasteMessage PasteMessage::make(const Uuid& transfer, Payload payload, std::optional<std::uint64_t> totalBytes) {
  return PasteMessage{transfer, std::nullopt, totalBytes, std::move(payload)};
}

bool PasteMessage::validNames(const std::vector<std::string>& names) {
  if (names.empty() || names.size() > kMaximumOfferedItems) return false;
  std::vector<TransferEntry> entries;
  entries.reserve(names.size());
  for (const auto& name : names)
    entries.push_back(TransferEntry{Uuid::random(), {name}, TransferEntry::Kind::directory, 0, {}, {}, {}});
  try {
    FileManifest(Uuid::random(), std::move(entries), false)
        .validate(FileManifest::maximumEntries, FileManifest::maximumBytes);
    return true;
  } catch (const Error<FileTransferError>&) {
    return false;
  }
}

}  // namespace quandrel

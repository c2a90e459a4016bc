#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/file_manifest.h"
#include "core/file_manifest_assembler.h"
#include "engine/files/file_capabilities.h"
#include "engine/wire/wire_message.h"
#include "runtime/bytes.h"
#include "runtime/uuid.h"

namespace quandrel {

// The typed form of the thirteen push-transfer messages of the file lane. On
// the wire each is a WireMessage of version 1 carrying only the fields of its
// kind (the lane stamps `epoch`); every kind but "fileCapabilities" carries
// `transfer`, except the peer-wide "fileCancel":
//   "fileCapabilities"   appVersion 2, fileVersion 3, filePasteVersion 1
//   "filePreparing"      -                     (sending -> receiving, version 3 peers)
//   "fileOffer"          manifest              (version 1 peers, inline)
//   "fileManifestStart"  offset = JSON length  (1...64 MiB)
//   "fileManifestChunk"  offset, data          (pieces of up to 32768 bytes, in order)
//   "fileManifestEnd"    -                     (the offer for versions 2 and 3)
//   "fileAccept"         -                     (receiving -> sending)
//   "fileBegin"          entry
//   "fileChunk"          entry, offset, data   (32768 bytes sent, 1...65536 accepted)
//   "fileEnd"            entry; fileDigest only for streamed (version 3) manifests
//   "fileCommit"         -
//   "fileReady"          -                     (receiving -> sending)
//   "fileCancel"         fileFailure (optional reason word)
struct FileTransferMessage {
  static constexpr std::size_t kFrameBytes = 65536;  // the lane's JSON payload limit
  static constexpr std::uint64_t kMaximumManifestBytes = FileManifestAssembler::maximumBytes;
  static constexpr std::size_t kManifestPieceBytes = FileManifestAssembler::maximumChunkBytes;
  static constexpr std::size_t kSentFilePieceBytes = 32768;
  static constexpr std::size_t kMaximumFilePieceBytes = 65536;

  struct Preparing {
    friend bool operator==(const Preparing&, const Preparing&) = default;
  };
  struct Offer {
    FileManifest manifest;  // validated on reading
    friend bool operator==(const Offer&, const Offer&) = default;
  };
  struct ManifestStart {
    std::uint64_t length = 0;  // bytes of manifest JSON to follow
    friend bool operator==(const ManifestStart&, const ManifestStart&) = default;
  };
  struct ManifestChunk {
    std::uint64_t offset = 0;
    Bytes data;
    friend bool operator==(const ManifestChunk&, const ManifestChunk&) = default;
  };
  struct ManifestEnd {
    friend bool operator==(const ManifestEnd&, const ManifestEnd&) = default;
  };
  struct Accept {
    friend bool operator==(const Accept&, const Accept&) = default;
  };
  struct Begin {
    Uuid entry;
    friend bool operator==(const Begin&, const Begin&) = default;
  };
  struct Chunk {
    Uuid entry;
    std::uint64_t offset = 0;
    Bytes data;
    friend bool operator==(const Chunk&, const Chunk&) = default;
  };
  struct End {
    Uuid entry;
    std::optional<std::string> digest;  // unjudged: the receiver checks it
    friend bool operator==(const End&, const End&) = default;
  };
  struct Commit {
    friend bool operator==(const Commit&, const Commit&) = default;
  };
  struct Ready {
    friend bool operator==(const Ready&, const Ready&) = default;
  };
  struct Cancel {
    std::optional<std::string> failure;  // any text; read back with FileTransferFailure::fromWord
    friend bool operator==(const Cancel&, const Cancel&) = default;
  };
  using Payload = std::variant<FileCapabilities, Preparing, Offer, ManifestStart, ManifestChunk, ManifestEnd, Accept,
                               Begin, Chunk, End, Commit, Ready, Cancel>;

  std::optional<Uuid> transfer;  // absent only for capabilities and the peer-wide cancel
  std::optional<Uuid> epoch;     // as stamped by the sending lane; absent in messages to send
  Payload payload;

  friend bool operator==(const FileTransferMessage&, const FileTransferMessage&) = default;

  // Reads a received message of the file family (its data is moved out).
  //   "fileCapabilities": its versions, with or without a transfer;
  //   no `transfer`: the peer-wide Cancel for "fileCancel", nothing (drop)
  //     for every other kind;
  //   otherwise the kind, or Error<FileTransferError>:
  //   - revoked: "fileOffer" without `manifest`; "fileManifestStart" without
  //     `offset` or with one over 64 MiB; "fileManifestChunk" without
  //     `offset` or `data`;
  //   - limitExceeded: "fileManifestStart" announcing 0 bytes;
  //   - invalidSequence: a manifest piece of 0 or over 32768 bytes;
  //     "fileBegin", "fileEnd" without `entry`; "fileChunk" without `entry`,
  //     `offset` or `data` or with a piece of 0 or over 65536 bytes; a kind
  //     that is not one of the thirteen (unknown, or of another family);
  //   - the manifest's validation error (100000 entries, no byte limit) for
  //     an inline offer.
  // Receivers run their permission checks first (they refuse as revoked), so
  // a streaming message of a transfer that is not this peer's is refused as
  // revoked whatever fields it lacks. `version` is not examined.
  static std::optional<FileTransferMessage> read(WireMessage&& message);

  // The message to send: version 1, `epoch` absent, the fields of the kind.
  WireMessage toWire() const;

  static FileTransferMessage make(const Uuid& transfer, Payload payload) {
    return {transfer, std::nullopt, std::move(payload)};
  }
  static FileTransferMessage capabilities() { return {std::nullopt, std::nullopt, FileCapabilities::current()}; }
  // A cancel of one transfer, or of every transfer with the peer (no
  // transfer); the reason word is absent for a person's cancel.
  static FileTransferMessage cancel(std::optional<Uuid> transfer, std::optional<std::string_view> word);

  // The inline "fileOffer" for a version-1 peer, or nothing when it cannot
  // go that way: a manifest of another version than 1, or an offer that would
  // exceed the lane's 65536 bytes once the lane has stamped its epoch.
  static std::optional<WireMessage> inlineOffer(const Uuid& transfer, const FileManifest& manifest);

  // The upload of manifest JSON for peers of version 2 and 3:
  // "fileManifestStart" with the length, the pieces of up to 32768 bytes at
  // offsets 0, 32768, ..., and "fileManifestEnd". Error<FileTransferError>
  // limitExceeded for 0 bytes or more than 64 MiB.
  static std::vector<WireMessage> manifestUpload(const Uuid& transfer, ByteSpan manifestJson);
};

}  // namespace quandrel

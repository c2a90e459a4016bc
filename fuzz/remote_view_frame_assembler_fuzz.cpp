// fuzz-links: quandrel_core quandrel_runtime
// A peer-controlled frame header (JSON) followed by a stream of chunk, commit,
// begin and cancel operations driven by the input bytes. The assembler must
// never crash and must only hand back a header within the frame limits with
// exactly its byte count of data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/remote_view_error.h"
#include "core/remote_view_frame_assembler.h"
#include "runtime/error.h"
#include "runtime/json.h"

namespace {

using namespace quandrel;

// The header's JSON text: either the input's own bytes up to the first 0x00
// (an odd first byte), or a well-formed header whose numbers come from the
// input, so that the operations are reached without guessing UUID text.
std::optional<std::string> headerText(ByteReader& in, ByteSpan input) {
  const std::uint8_t mode = in.u8().value_or(0);
  if (mode % 2 == 1) {
    std::size_t end = in.offset();
    while (end < input.size() && input[end] != 0) ++end;
    std::string text(textOf(input.subspan(in.offset(), end - in.offset())));
    in.bytes(std::min(end + 1, input.size()) - in.offset());
    return text;
  }
  const auto sequence = in.u8();
  const auto width = in.u16();
  const auto height = in.u16();
  const auto byteCount = in.u32();
  if (!sequence || !width || !height || !byteCount) return std::nullopt;
  // Sign-extend so negative sizes are tried too.
  std::string text = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","session":"0F6F1A2B-3C4D-4E5F-8071-92A3B4C5D6E7",)";
  text += "\"sequence\":" + std::to_string(*sequence) + ",\"width\":" + std::to_string(std::int16_t(*width)) +
          ",\"height\":" + std::to_string(std::int16_t(*height)) +
          ",\"byteCount\":" + std::to_string(std::int32_t(*byteCount) >> (mode >> 4));
  if (mode & 2) text += R"(,"codec":"hevc","keyFrame":false)";
  if (mode & 4) text += R"(,"contentRect":{"x":0.25,"y":0,"width":0.5,"height":0.001})";
  else if (mode & 8) text += R"(,"contentRect":{"x":0,"y":0,"width":1,"height":1})";
  return text + "}";
}

// Operations: one opcode byte each; a chunk adds a length byte and an
// offset-shift byte before its data.
void run(ByteSpan input) {
  ByteReader ops(input);
  const auto text = headerText(ops, input);
  if (!text) return;
  RemoteViewFrame header;
  try {
    header = json::decodeText<RemoteViewFrame>(*text);
  } catch (const json::DecodeError&) {
    return;
  }
  RemoteViewFrameAssembler assembler;
  std::int64_t sent = 0;
  while (auto op = ops.u8()) {
    try {
      switch (*op % 5) {
        case 0:
          assembler.begin(header, header.session);
          sent = 0;
          break;
        case 1: {
          const std::uint8_t length = ops.u8().value_or(0);
          const std::int8_t shift = static_cast<std::int8_t>(ops.u8().value_or(0));
          const std::size_t take = std::min<std::size_t>(length, ops.remaining());
          const ByteSpan chunk = ops.bytes(take).value_or(ByteSpan{});
          assembler.append(chunk, sent + (shift % 4 == 0 ? shift / 4 : 0));
          sent += static_cast<std::int64_t>(chunk.size());
          break;
        }
        case 2: {
          const auto done = assembler.commit(header.id, header.session);
          done.frame.validate();
          if (static_cast<std::int64_t>(done.bytes.size()) != done.frame.byteCount) std::abort();
          break;
        }
        case 3:
          assembler.cancel();
          break;
        case 4:
          // The next frame of the session.
          ++header.sequence;
          break;
      }
    } catch (const Error<RemoteViewError>&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  run(ByteSpan(data, size));
  return 0;
}

#pragma once

namespace quandrel {

// What a lane carries, which fixes how it carries it.
enum class LaneKind {
  // TLS stream of JSON messages with numbered "QDI1" input, and a nested
  // input lane for that input by datagram (the workspace control lane).
  control,
  // DTLS datagrams of "QDI1" input, nested in a control lane.
  input,
  // TLS stream of JSON messages only (file and clipboard lanes).
  messages,
  // TLS stream of JSON messages, "QDV2" frame records and one-shot
  // application input (the view lane).
  view,
  // DTLS datagrams of "QDV2" records and "QDD1" video datagrams.
  video,
};

// DTLS 1.2 datagrams instead of a TLS 1.3 stream: each message is one
// datagram, without stream framing.
constexpr bool carriesDatagrams(LaneKind kind) { return kind == LaneKind::input || kind == LaneKind::video; }
// Binary frame records: the larger frame limit and send budget.
constexpr bool carriesVideo(LaneKind kind) { return kind == LaneKind::view || kind == LaneKind::video; }
// Numbered binary input packets.
constexpr bool carriesInput(LaneKind kind) { return kind == LaneKind::control || kind == LaneKind::input; }

}  // namespace quandrel

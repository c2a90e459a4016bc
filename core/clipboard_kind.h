#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "runtime/json.h"

namespace quandrel {

// A kind of clipboard content. In JSON a kind is its raw string; reading any
// other string fails. `json::enumFromString<ClipboardKind>` is the exact,
// case-sensitive construction from a raw value and `json::allCases<ClipboardKind>()`
// lists the cases in this order.
enum class ClipboardKind {
  text,      // plain text
  richText,  // styled text
  image,
  files,     // file references; never offered in a clipboard manifest (files travel as file transfers)
};

}  // namespace quandrel

template <>
struct quandrel::json::EnumStrings<quandrel::ClipboardKind> {
  static constexpr std::array<std::pair<ClipboardKind, std::string_view>, 4> table{{
      {ClipboardKind::text, "text"},
      {ClipboardKind::richText, "richText"},
      {ClipboardKind::image, "image"},
      {ClipboardKind::files, "files"},
  }};
};

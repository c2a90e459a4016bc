#include "runtime/unicode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace quandrel {

namespace {

constexpr std::size_t kMaximumIcuLength = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

// Decodes the code point at `pos` and moves past it. An ill-formed sequence
// gives -1 and moves past its first byte only.
std::int32_t nextCodePoint(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  std::int32_t value = 0;
  std::uint8_t low = 0x80;  // bounds of the second byte (Unicode Table 3-7)
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    ++pos;
    return -1;
  }
  if (text.size() - pos < length) {
    ++pos;
    return -1;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t b = byte(pos + i);
    const std::uint8_t lo = i == 1 ? low : 0x80;
    const std::uint8_t hi = i == 1 ? high : 0xBF;
    if (b < lo || b > hi) {
      ++pos;
      return -1;
    }
    value = (value << 6) | (b & 0x3F);
  }
  pos += length;
  return value;
}

bool isAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

[[noreturn]] void unicodeDataMissing() { throw std::runtime_error("the ICU Unicode data is unavailable"); }

icu::StringPiece piece(std::string_view text) {
  return icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size()));
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Skip runs of ASCII quickly; most text is mostly ASCII.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (nextCodePoint(text, pos) < 0) return false;
  }
  return true;
}

std::string wellFormedUtf8(std::string_view text) {
  if (isValidUtf8(text)) return std::string(text);
  std::string result;
  result.reserve(text.size() + 8);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    if (nextCodePoint(text, pos) < 0) {
      result += "\xEF\xBF\xBD";  // U+FFFD
    } else {
      result.append(text.substr(start, pos - start));
    }
  }
  return result;
}

std::optional<std::string> nfc(std::string_view text) {
  if (isAscii(text)) return std::string(text);  // ASCII is its own composed form
  if (!isValidUtf8(text) || text.size() > kMaximumIcuLength) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) unicodeDataMissing();
  // Most text is already composed; checking is cheaper than rewriting.
  if (normalizer->isNormalizedUTF8(piece(text), status) && U_SUCCESS(status)) return std::string(text);
  status = U_ZERO_ERROR;
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  normalizer->normalizeUTF8(0, piece(text), sink, nullptr, status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

std::optional<std::string> caseFold(std::string_view text) {
  if (isAscii(text)) {
    // Full folding maps no ASCII character except A-Z.
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  if (!isValidUtf8(text) || text.size() > kMaximumIcuLength) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, piece(text), sink, nullptr, status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

std::size_t graphemeCount(std::string_view text) {
  if (text.empty()) return 0;
  // Break positions are 32-bit; a text beyond that reports its byte count,
  // which bounds the cluster count from above.
  if (text.size() > kMaximumIcuLength) return text.size();
  UErrorCode status = U_ZERO_ERROR;
  // Making a break iterator loads rules; each thread keeps one.
  thread_local std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (!iterator || U_FAILURE(status)) unicodeDataMissing();
  UText utext = UTEXT_INITIALIZER;
  utext_openUTF8(&utext, text.data(), static_cast<std::int64_t>(text.size()), &status);
  if (U_FAILURE(status)) unicodeDataMissing();
  iterator->setText(&utext, status);
  std::size_t count = 0;
  if (U_SUCCESS(status)) {
    iterator->first();
    while (iterator->next() != icu::BreakIterator::DONE) ++count;
  }
  // The iterator keeps a shallow view of the caller's bytes; point it at an
  // empty text so nothing refers to them after this call.
  iterator->setText(icu::UnicodeString());
  utext_close(&utext);
  if (U_FAILURE(status)) unicodeDataMissing();
  return count;
}

bool containsControlCharacter(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::int32_t c = nextCodePoint(text, pos);
    if (c < 0) continue;
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F) return true;
      continue;
    }
    const auto category = u_charType(c);
    if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR) return true;
  }
  return false;
}

namespace {

bool isControlCodePoint(std::int32_t c) {
  if (c < 0x80) return c < 0x20 || c == 0x7F;
  const auto category = u_charType(c);
  return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR;
}

// The UTF-8 forms of the Unicode white space and line-break characters.
constexpr std::array<std::string_view, 25> kWhitespace{
    "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80",
    "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
    "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};

bool isTrimmedCodePoint(std::int32_t c) {
  if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x20) return true;
  if (c < 0x80) return false;
  return (U_GET_GC_MASK(c) & U_GC_Z_MASK) != 0;
}

}  // namespace

std::string replaceControlCharacters(std::string_view text, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const std::int32_t c = nextCodePoint(text, pos);
    if (c >= 0 && isControlCodePoint(c)) {
      out.append(replacement);
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

std::string trimWhitespace(std::string_view text) {
  // Find the first kept code point from the front.
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    const std::int32_t c = nextCodePoint(text, next);
    if (c < 0 || !isTrimmedCodePoint(c)) break;
    begin = next;
  }
  // From the back: walk the remaining code points and remember where the
  // last kept one ends.
  std::size_t end = begin;
  std::size_t pos = begin;
  while (pos < text.size()) {
    const std::int32_t c = nextCodePoint(text, pos);
    if (c < 0 || !isTrimmedCodePoint(c)) end = pos;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
  for (bool trimmed = true; trimmed && !text.empty();) {
    trimmed = false;
    for (std::string_view space : kWhitespace) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        trimmed = true;
      }
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        trimmed = true;
      }
    }
  }
  return text;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
  return graphemePrefix(text, count, text.size());
}

std::string graphemePrefix(std::string_view text, std::size_t count, std::size_t maximumBytes) {
  if (text.size() <= count && text.size() <= maximumBytes) return std::string(text);  // no more clusters than bytes
  if (count == 0 || maximumBytes == 0) return {};
  if (text.size() > kMaximumIcuLength) text = text.substr(0, kMaximumIcuLength);
  UErrorCode status = U_ZERO_ERROR;
  thread_local std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (!iterator || U_FAILURE(status)) unicodeDataMissing();
  UText utext = UTEXT_INITIALIZER;
  utext_openUTF8(&utext, text.data(), static_cast<std::int64_t>(text.size()), &status);
  if (U_FAILURE(status)) unicodeDataMissing();
  iterator->setText(&utext, status);
  std::size_t end = 0;
  if (U_SUCCESS(status)) {
    iterator->first();
    // UTF-8 UText indices are byte offsets.
    for (std::size_t i = 0; i < count; ++i) {
      const std::int32_t boundary = iterator->next();
      if (boundary == icu::BreakIterator::DONE || static_cast<std::size_t>(boundary) > maximumBytes) break;
      end = static_cast<std::size_t>(boundary);
    }
  }
  iterator->setText(icu::UnicodeString());
  utext_close(&utext);
  if (U_FAILURE(status)) unicodeDataMissing();
  return std::string(text.substr(0, end));
}

std::string scalarPrefix(std::string_view text, std::size_t count) {
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), std::numeric_limits<std::int32_t>::max()));
  std::int32_t offset = 0;
  for (std::size_t taken = 0; taken < count && offset < length; ++taken) {
    UChar32 scalar = 0;
    U8_NEXT(text.data(), offset, length, scalar);
  }
  return std::string(text.substr(0, static_cast<std::size_t>(offset)));
}

}  // namespace quandrel

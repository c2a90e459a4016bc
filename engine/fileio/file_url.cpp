#include "engine/fileio/file_url.h"

#include <algorithm>
#include <cctype>

namespace quandrel::fileio {
namespace {

constexpr std::string_view kScheme = "file://";
constexpr std::string_view kLocalHost = "localhost";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == y; });
}

// One path piece with its escapes decoded; nothing for a malformed escape or
// one that decodes to NUL or "/" (a piece holds neither as it is).
std::optional<std::string> decodePiece(std::string_view piece) {
  auto decoded = percentDecoded(piece);
  if (!decoded || decoded->find_first_of(std::string_view("\0/", 2)) != std::string::npos) return std::nullopt;
  return decoded;
}

bool unreserved(unsigned char c) { return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~'; }

}  // namespace

std::optional<std::string> percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::optional<std::string> fileUrlOfPath(std::string_view path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url(kScheme);
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || unreserved(byte)) {
      url.push_back(c);
    } else {
      url.push_back('%');
      url.push_back(kHex[byte >> 4]);
      url.push_back(kHex[byte & 0xF]);
    }
  }
  return url;
}

std::optional<std::vector<std::string>> fileUrlComponents(std::string_view url) {
  if (url.size() < kScheme.size() || !equalsIgnoringCase(url.substr(0, kScheme.size()), kScheme)) return std::nullopt;
  std::string_view rest = url.substr(kScheme.size());
  std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view host = rest.substr(0, slash);
  if (!host.empty() && !equalsIgnoringCase(host, kLocalHost)) return std::nullopt;
  std::string_view path = rest.substr(slash);
  if (path.find_first_of("?#") != std::string_view::npos || path.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::vector<std::string> pieces;
  while (!path.empty()) {
    std::size_t end = path.find('/');
    std::string_view piece = path.substr(0, end);
    path = end == std::string_view::npos ? std::string_view() : path.substr(end + 1);
    if (piece.empty()) continue;
    auto decoded = decodePiece(piece);
    if (!decoded) return std::nullopt;
    pieces.push_back(std::move(*decoded));
  }
  return pieces;
}

}  // namespace quandrel::fileio

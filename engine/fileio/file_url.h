#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel::fileio {

// The path of a local file URL ("file:///a/b%20c" or
// "file://localhost/a/b"), percent-decoded and split at "/" with empty
// pieces dropped: {"a", "b c"}. The pieces are not judged further ("." and
// ".." are kept for the caller to refuse). Nothing for any other text: other
// schemes, another host, a relative path, a query or fragment, a malformed
// escape, or an escaped NUL or "/" (either would change which path is meant).
std::optional<std::vector<std::string>> fileUrlComponents(std::string_view url);

// `text` with every percent-escape decoded to its byte, judging nothing
// else; nothing for a malformed escape ("%" not followed by two
// hexadecimal digits).
std::optional<std::string> percentDecoded(std::string_view text);

// The local file URL of an absolute path ("/a/b c" gives "file:///a/b%20c"):
// every byte but unreserved characters and "/" percent-escaped, so
// fileUrlComponents gives the path's pieces back. Nothing for a relative
// path or one holding NUL.
std::optional<std::string> fileUrlOfPath(std::string_view path);

}  // namespace quandrel::fileio

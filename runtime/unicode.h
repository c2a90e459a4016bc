#pragma once

// Unicode text services over UTF-8 `std::string`s. Text that reaches these
// functions may come from peers, so each one defines what it does with
// ill-formed UTF-8 instead of assuming it away. Thread-safe. Only a broken
// installation without the ICU Unicode data makes them throw (std::runtime_error).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

// True when `text` is well-formed UTF-8: shortest forms only, no surrogate
// code points (U+D800...U+DFFF), nothing above U+10FFFF. The empty text is valid.
bool isValidUtf8(std::string_view text);

// `text` with each ill-formed byte (a byte that starts no well-formed
// sequence) replaced by U+FFFD; well-formed text comes back unchanged.
std::string wellFormedUtf8(std::string_view text);

// Canonical composition (NFC). Canonically equivalent texts give the same
// result. Nothing for ill-formed UTF-8.
std::optional<std::string> nfc(std::string_view text);

// Full case folding with the locale-independent default mappings (no Turkic
// dotted/dotless i rules), e.g. "Straße" folds to "strasse". Texts that differ
// only in case fold to the same result; compose with `nfc` first when canonically
// equivalent texts must also fold alike. Nothing for ill-formed UTF-8.
std::optional<std::string> caseFold(std::string_view text);

// The number of user-perceived characters: extended grapheme clusters, so
// "e" + U+0301 and a flag or family emoji each count once. Each ill-formed
// byte sequence counts as one U+FFFD replacement character.
std::size_t graphemeCount(std::string_view text);

// True when any code point has the general category Cc (control, e.g. tab,
// NUL, DEL, U+0085) or Cf (format, e.g. U+200B zero-width space, U+202E
// right-to-left override). Ill-formed byte sequences are not code points and
// do not count; check `isValidUtf8` as well where that matters.
bool containsControlCharacter(std::string_view text);

// Every code point of category Cc or Cf replaced by `replacement`, each one
// on its own (two adjacent ones give two replacements). Ill-formed byte
// sequences are kept as they are.
std::string replaceControlCharacters(std::string_view text, std::string_view replacement);

// `text` without white space and line breaks at either end: category Z
// (separators), U+000A...U+000D and U+0085. Inner characters are kept.
std::string trimWhitespace(std::string_view text);

// `text` without the Unicode white space characters (the separators, tab and
// the line breaks U+000A...U+000D, U+0085) at either end, as pasted text may
// carry them: a card or an address copied from a chat or a web page. Works on
// bytes, so ill-formed UTF-8 is kept.
std::string_view trimWhitespaceAndNewlines(std::string_view text);

// The first `count` user-perceived characters (extended grapheme clusters) of
// `text`; the whole text when it has no more than that.
std::string graphemePrefix(std::string_view text, std::size_t count);
// The same, ended earlier where needed so that it takes at most
// `maximumBytes` bytes: the longest prefix of whole clusters within both.
std::string graphemePrefix(std::string_view text, std::size_t count, std::size_t maximumBytes);

// The first `count` Unicode scalars (code points) of `text`; the whole text
// when it has no more. Each ill-formed byte sequence counts as one scalar and
// is kept as it is.
std::string scalarPrefix(std::string_view text, std::size_t count);

}  // namespace quandrel

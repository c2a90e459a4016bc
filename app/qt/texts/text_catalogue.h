#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/qt/texts/app_catalogue.h"
#include "runtime/user_text.h"

namespace quandrel {

// The lookups of the program's texts: each turns a text of the catalogue
// (app_catalogue.h) into the active interface language. The texts the
// workspace reports are worded in each area's file here (texts/*_texts.cpp:
// the English words of every kind of its enumerations, `english`); the
// windows' own texts are named where they are shown. Nothing below the
// windows words a text. GUI thread only.

// `english` in the active interface language, each placeholder ("%@", or
// "%N$@" for the N-th value) replaced by its value from `values`, inserted as
// plain text (never read as a format). Missing values leave their
// placeholder; extra ones are ignored.
QString catalogueText(TextKey english, const std::vector<std::string>& values = {});
// The same, as UTF-8, for the few places that hand text on as std::string.
std::string catalogueString(TextKey english, const std::vector<std::string>& values = {});
// A text whose English words reach the program as data: the label key of a
// record below the windows (a placement's label, a screen environment's
// status). Its catalogue entry in the active language, filled like
// catalogueText; words the catalogue lacks show as they are (the catalogue
// test reads every such key the records can give).
QString keyedText(std::string_view english, const std::vector<std::string>& values = {});
// A counted text (one whose entry has an English form for one) in the form
// the active language uses for `count`, filled like catalogueText.
QString catalogueCountText(TextKey english, std::uint64_t count, const std::vector<std::string>& values);
// A whole number as the active language writes it ("1,234" in English,
// "1.234" in German, "1 234" in French and Russian).
std::string countText(std::uint64_t count);
// A number written with a decimal point ("3.5"), with the active language's
// decimal separator ("3,5" in German); any other text stays as it is.
std::string decimalText(const std::string& number);

// A file size as the active language writes it ("1,5 Mo" in French), from
// its byte count or from the English text a file lane reported ("1.5 MB",
// "512 bytes"; any other text stays as it is).
std::string byteCountText(std::uint64_t bytes);
std::string localizedByteCount(const std::string& english);

// `english` in every language whose table translates it, as (language
// identifier, text), for texts the program writes out for other programs to
// show in the person's language (the file manager's paste action).
std::vector<std::pair<std::string, std::string>> everyTranslation(TextKey english);

// The words of a peer's name as a value: an empty name (a peer without one)
// is "the other computer".
std::string peerNameValue(const std::string& name);
// `english` filled with peers' names, each worded by `peerNameValue`.
QString peerNamesText(TextKey english, const std::vector<std::string>& names);

// The words of any reported text whose kind has an `english` overload.
template <typename Kind>
QString text(const UserText<Kind>& reported) {
  return catalogueText(english(reported.kind), reported.arguments);
}

}  // namespace quandrel

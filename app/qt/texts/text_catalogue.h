#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/user_text.h"

namespace quandrel {

// The program's one catalogue of the texts the workspace reports: each
// area's file here (texts/*_texts.cpp) gives the English words of every kind
// of its enumerations (`english`), which are also the keys of the language
// tables ("Localizable" in each language's folder); this file turns them into
// the active interface language. Nothing below the windows words a text.
// GUI thread only.

// `english` in the active interface language, each placeholder ("%@",
// "%.0f", "%.1f") replaced in turn by the next of `values`, inserted as plain
// text (never read as a format). Missing values leave their placeholder;
// extra ones are ignored.
QString catalogueText(std::string_view english, const std::vector<std::string>& values = {});
// The same, as UTF-8, for the few places that hand text on as std::string.
std::string catalogueString(std::string_view english, const std::vector<std::string>& values = {});

// The words of a peer's name as a value: an empty name (a peer without one)
// is "the other computer".
std::string peerNameValue(const std::string& name);
// `english` filled with peers' names, each worded by `peerNameValue`.
QString peerNamesText(std::string_view english, const std::vector<std::string>& names);

// The words of any reported text whose kind has an `english` overload.
template <typename Kind>
QString text(const UserText<Kind>& reported) {
  return catalogueText(english(reported.kind), reported.arguments);
}

}  // namespace quandrel

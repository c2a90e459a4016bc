#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// A fixed text of the workspace window's pages in the active interface
// language (uiText's table), with each "%@" replaced in turn by the next of
// `values`, inserted as plain text: a value is never read as a format, so a
// "%@" inside one stays as it is. Missing values leave their placeholder.
QString pageText(std::string_view english, std::string_view comment, const std::vector<std::string>& values = {});

}  // namespace quandrel

#pragma once

#include <string_view>

namespace quandrel {

// Whether `html` shows a picture from a file of this computer: an element
// with a "src" or "srcset" attribute whose value begins with "file:" (any
// case, quoted or not), as a browser's "Copy image" of a local picture
// writes it. Another computer reading such HTML shows a broken picture,
// so a copy that carries the picture itself leaves that HTML behind.
// Pure; reads bytes, so any input is safe.
bool showsLocalPicture(std::string_view html);

}  // namespace quandrel

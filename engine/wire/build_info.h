#pragma once

#include <string_view>

// The version of this program. A release build passes both as compile
// definitions; other builds use the defaults below.
#ifndef QUANDREL_VERSION
#define QUANDREL_VERSION "0.1.0"
#endif
#ifndef QUANDREL_BUILD
#define QUANDREL_BUILD "1"
#endif

namespace quandrel {

// The short, marketing version: ASCII letters, digits, "+", "-", ".".
inline constexpr std::string_view kApplicationVersion = QUANDREL_VERSION;
// The build number: ASCII digits and ".".
inline constexpr std::string_view kApplicationBuild = QUANDREL_BUILD;

}  // namespace quandrel

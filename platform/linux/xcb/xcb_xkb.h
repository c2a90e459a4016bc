#pragma once

// xcb's XKB header names a member `explicit`, which C++ reserves; this is
// the one place that includes it, with the word renamed for the header.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#pragma once

// Addresses of the system settings panes the permission flows open.

#include <string_view>

namespace quandrel::settings_panes {

// The security pane; an anchor appended after the "?" selects its section.
inline constexpr std::string_view kSecurity = "x-apple.systempreferences:com.apple.preference.security?";

}  // namespace quandrel::settings_panes

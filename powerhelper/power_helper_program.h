#pragma once

// The power helper program: start-up checks, the recovery mode and the bus
// service's event loop.
//
// Exit statuses:
// - 78 when a start-up check fails (nothing else has run): not root, the
//   program's own file not owned by root or writable by others, or the bus or
//   its name unavailable;
// - "--recover": 0 when the recovery succeeded, 1 when it failed;
// - serving: at SIGTERM or SIGINT, or when the bus goes away, 0 when the
//   sleep setting was put back and 1 when that failed (the saved value then
//   stays on disk and the next start recovers it).

#include <optional>
#include <span>
#include <string_view>

#include "powerhelper/power_helper_options.h"

namespace quandrel {

// What the program's own executable file says about its installation.
struct ExecutableFacts {
  unsigned owner = 0;  // uid
  unsigned mode = 0;   // permission bits
};

class PowerHelperProgram {
public:
  static constexpr int kConfigurationError = 78;

  // Runs the installed program; `arguments` excludes the program path. The
  // result is the exit status.
  static int run(std::span<const std::string_view> arguments);
  // Runs the program with settings already read (the test build's entry).
  static int run(const PowerHelperOptions& options);

  // The start-up checks on the process and its own file: running as root (or
  // as anyone with `allowNonRoot`), a file that is known, owned by root (or by
  // the running user with `allowNonRoot`) and not writable by group or others.
  static bool environmentAccepted(unsigned euid, std::optional<ExecutableFacts> self, bool allowNonRoot);

private:
  static int recover(const PowerHelperOptions& options);
  static int serve(const PowerHelperOptions& options);
};

}  // namespace quandrel

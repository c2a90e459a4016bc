#pragma once

// Reads and changes the system-wide "sleep disabled" setting through the
// service manager's command-line tool, and nothing else.
//
// The setting is the runtime mask of the four sleep targets. It reads as 1
// ("sleep disabled") when every one of them is masked, at runtime or
// persistently; as 0 when none of them is masked at runtime; anything in
// between is a state some other party made, and reads as unknown. Writing 1
// masks the four targets at runtime; writing 0 removes those runtime masks,
// which leaves every persistent mask an administrator made where it was, so
// putting back a saved 0 restores exactly what was there before.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct SettingsToolTiming {
  double exitTimeout = 3;       // seconds from the launch until the tool must have ended
  double terminateGrace = 0.5;  // seconds between SIGTERM and SIGKILL
};

class SettingsToolRunner {
public:
  using Timing = SettingsToolTiming;

  static constexpr std::string_view kDefaultTool = "/usr/bin/systemctl";
  // Output above this many bytes is refused; exactly this many is accepted.
  static constexpr std::size_t kMaximumOutput = 32768;
  static constexpr std::string_view kSleepTargets[] = {"sleep.target", "suspend.target", "hibernate.target",
                                                        "hybrid-sleep.target"};

  explicit SettingsToolRunner(std::filesystem::path tool = std::filesystem::path(kDefaultTool), Timing timing = {});

  // Runs the tool once with `arguments` and gives its standard output, or
  // nothing on any failure: no launch, an exit status other than 0, a death by
  // signal, more than kMaximumOutput bytes, output that is not UTF-8, or no
  // exit within `exitTimeout`. The tool gets exactly PATH=/usr/bin:/bin and
  // LC_ALL=C as its environment, /dev/null as standard input and error, its
  // own process group and default signal handling. A tool that does not end in
  // time is sent SIGTERM, after `terminateGrace` SIGKILL (its whole process
  // group), and is always reaped. Blocks the calling thread for at most about
  // exitTimeout + terminateGrace.
  std::optional<std::string> command(const std::vector<std::string>& arguments) const;

  // The current setting: 0, 1, or nothing when the tool failed or its report
  // does not follow the rules of `parseSystem`.
  std::optional<int> read() const;
  // Sets the setting; only 0 and 1 are accepted, any other value gives false
  // without running the tool. True when the tool succeeded, whatever it printed.
  bool write(int value) const;

  // The setting in a report of the tool's "show" form for the four targets
  // (blocks of "Key=Value" lines, one per unit, separated by empty lines, each
  // with one "Id" and one "UnitFileState"): nothing unless each of the four
  // targets is reported exactly once and no other unit is.
  static std::optional<int> parseSystem(std::string_view report);

  // The argument lists of the two forms.
  static std::vector<std::string> readArguments();
  static std::vector<std::string> writeArguments(int value);

private:
  std::filesystem::path tool_;
  Timing timing_;
};

}  // namespace quandrel

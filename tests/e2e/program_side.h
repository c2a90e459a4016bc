#pragma once

// One computer of a whole-program test: a machine of the private link (its
// network, host name, /run, system bus and Avahi daemon, see
// avahi_network.h), and on it a person's desktop: a display of its own
// (Xvfb), a tray host as a panel has one, a session bus (dbus-run-session)
// with the accessibility bus a desktop session starts, accessibility turned
// on as a person who uses a screen reader has it, and a home with the program
// installed in ~/.local. The program is started into that session the way a
// launcher starts it: a clean environment naming the display, the XDG
// folders, the session bus and the machine's system bus. The session
// outlives the program, so a crashed program is started again into it.
//
// Nothing about the program is steered: what the test learns comes from the
// program's log (its stderr: the machine has no journal), its files, its
// window's text as assistive technology reads it, the window tree and
// screenshots.
//
// Every process a side starts leads a process group that is ended with it;
// the side ends them all when it goes.

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/testing/avahi_network.h"
#include "platform/linux/testing/display_number.h"
#include "platform/linux/testing/window_manager.h"
#include "platform/linux/testing/x_display_test.h"
#include "runtime/state_directory.h"

namespace quandrel::testing {

// Whether the program is built with the sanitizers, which make it several
// times slower, and its accessibility tree slower still to read.
inline constexpr bool kSanitizedProgram = std::string_view(QUANDREL_E2E_SANITIZER_RUNTIME).size() > 0;

// Generous: these bound how long a broken build hangs, they time nothing.
inline constexpr std::chrono::milliseconds kDesktopPatience{kSanitizedProgram ? 90000 : 30000};
inline constexpr std::chrono::milliseconds kProgramPatience{kSanitizedProgram ? 180000 : 60000};
// How long one reading of the windows or one press through the
// accessibility tree may take.
inline constexpr const char* kAccessibilityPatience = kSanitizedProgram ? "60" : "20";

// What `shellCommand` printed on stdout (its stderr goes to the test's).
inline std::string commandOutput(const std::string& shellCommand) {
  std::string output;
  if (FILE* pipe = ::popen(shellCommand.c_str(), "r")) {
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
    ::pclose(pipe);
  }
  return output;
}

// `argv` as one shell command line.
inline std::string shellLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const auto& argument : argv) {
    if (!line.empty()) line += ' ';
    line += '\'';
    for (char c : argument) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

// The command of a program that owns `display`'s clipboard with the bytes of
// `payload` as `target`, as a copy there does: xclip -quiet serves in the
// foreground and ends once it no longer owns the clipboard.
inline std::vector<std::string> clipboardOwnerCommand(const std::string& display, const std::string& target,
                                                      const std::filesystem::path& payload) {
  return {"xclip", "-quiet", "-display", display, "-selection", "clipboard", "-t", target, "-i", payload.string()};
}

// What a paste on `display` reads as `target` (nothing when the clipboard has
// nothing of it), waiting at most `seconds` for the owner's answer.
inline std::string clipboardContent(const std::string& display, const std::string& target, int seconds) {
  return commandOutput(shellLine({"timeout", std::to_string(seconds), "xclip", "-display", display, "-selection",
                                  "clipboard", "-o", "-t", target}) +
                       " 2>/dev/null");
}

// How often `needle` occurs in `text`, without overlaps.
inline int occurrences(std::string_view text, std::string_view needle) {
  int count = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

// The last `lines` lines of `text`, for failure messages.
inline std::string lastLines(const std::string& text, int lines = 40) {
  std::size_t at = text.size();
  for (int i = 0; i <= lines && at != std::string::npos && at > 0; ++i) at = text.rfind('\n', at - 1);
  return at == std::string::npos ? text : text.substr(at + 1);
}

// Writes `text` to `file` as the program's stores do: a private temporary
// file beside it, renamed over it.
inline void writePrivateFile(const std::filesystem::path& file, const std::string& text) {
  const std::filesystem::path fresh = file.string() + ".new";
  std::filesystem::remove(fresh);
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << "cannot write " << fresh;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::fsync(fd);
  ::close(fd);
  ASSERT_TRUE(written) << "cannot write " << fresh;
  std::filesystem::rename(fresh, file);
}

class ProgramSide {
public:
  // Wraps a command so that it runs on the side's machine.
  using OnMachine = std::function<std::vector<std::string>(const std::vector<std::string>&)>;

  // The program's name on the PATH.
  static constexpr const char* kProgramName = "quandrel";
  // The name the program's windows and accessibility tree go by.
  static constexpr const char* kWindowTitle = "Quandrel";

  // `label` names the side in file names and messages; `scratch` receives
  // the side's home (the caller removes it), `output` its logs and
  // screenshots (kept for whoever looks into a run).
  ProgramSide(std::string label, OnMachine onMachine, std::string systemBus, std::filesystem::path scratch,
              std::filesystem::path output)
      : label_(std::move(label)),
        onMachine_(std::move(onMachine)),
        systemBus_(std::move(systemBus)),
        home_(scratch / label_ / "home"),
        runtime_(scratch / label_ / "runtime"),
        output_(std::move(output)) {}

  ~ProgramSide() {
    program_.stop();
    windowManager_.stop();
    session_.stop();
    trayHost_.stop();
    display_.stop();
    outer_.stop();
  }

  ProgramSide(const ProgramSide&) = delete;
  ProgramSide& operator=(const ProgramSide&) = delete;

  const std::string& label() const { return label_; }
  // The machine's system bus, the one the program is started with.
  const std::string& systemBus() const { return systemBus_; }
  std::filesystem::path stateFolder() const { return home_ / ".local/share" / kBundleIdentifier; }
  std::filesystem::path installedProgram() const { return home_ / ".local/bin" / kProgramName; }

  // The person's folders (each 0700), and the program installed into
  // ~/.local from `build` with `cmake`, the way a user installation is made
  // (the program, its desktop entry, icon and language tables).
  void install(const std::string& cmake, const std::filesystem::path& build) {
    for (const auto& folder : {home_, home_ / ".local/share", home_ / ".local/bin", home_ / ".config", home_ / ".cache",
                               runtime_}) {
      std::filesystem::create_directories(folder);
      ::chmod(folder.c_str(), 0700);
    }
    const std::string output = commandOutput(
        shellLine({cmake, "--install", build.string(), "--component", kProgramName, "--prefix",
                   (home_ / ".local").string()}) +
        " 2>&1");
    ASSERT_TRUE(std::filesystem::exists(installedProgram())) << label_ << ": the installation failed\n" << output;
  }

  // The display, the tray host on it and the session; returns once all are
  // up and accessibility is on. With `ownKeyboard` the display is nested in
  // a display of its own (Xephyr in Xvfb), and keys typed on that outer
  // display (`type`) reach the desktop as a person's keyboard does, from a
  // keyboard device of the server rather than from XTEST. `screen` is the
  // display's size, "<width>x<height>".
  void startDesktop(bool ownKeyboard = false, const std::string& screen = "1280x800") {
    if (ownKeyboard) {
      ASSERT_NO_FATAL_FAILURE(startServer(outer_, outerNumber_, "outer", "Xvfb", {"-screen", "0", screen + "x24"}, ""));
      ASSERT_NO_FATAL_FAILURE(
          startServer(display_, displayNumber_, "xephyr", "Xephyr", {"-screen", screen}, outerNumber_.name()));
      // The outer pointer rests on the nested display, so typed keys go there.
      type({"mousemove", "200", "200"});
    } else {
      ASSERT_NO_FATAL_FAILURE(startServer(display_, displayNumber_, "xvfb", "Xvfb", {"-screen", "0", screen + "x24"}, ""));
    }

    // A panel's notification area at the top right.
    trayHost_ = ChildProcess(onMachine_(environment({"trayer", "--edge", "top", "--align", "right", "--widthtype",
                                                     "request", "--height", "32", "--SetDockType", "true",
                                                     "--SetPartialStrut", "true", "--expand", "true",
                                                     "--transparent", "false"})),
                             output_ / (label_ + "-tray.log"), true);
    ASSERT_TRUE(waitUntil([&] { return trayPanel().has_value(); }, kDesktopPatience))
        << label_ << ": the tray host did not appear\n"
        << readTextFile(output_ / (label_ + "-tray.log"));

    // The session bus, with the accessibility bus launcher that a desktop
    // session starts with it; the bus address is written out for the
    // programs started into the session.
    const std::filesystem::path addressFile = output_ / (label_ + "-session-bus");
    std::filesystem::remove(addressFile);
    session_ = ChildProcess(
        onMachine_(environment({"dbus-run-session", "--", "sh", "-c",
                                "echo \"$DBUS_SESSION_BUS_ADDRESS\" >\"$0\"; "
                                "exec /usr/libexec/at-spi-bus-launcher --launch-immediately",
                                addressFile.string()})),
        output_ / (label_ + "-session.log"), true);
    ASSERT_TRUE(waitUntil(
        [&] {
          const std::string address = readTextFile(addressFile);
          if (address.empty() || address.back() != '\n') return false;
          sessionBus_ = address.substr(0, address.size() - 1);
          return sessionCall({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                              "string:org.a11y.Bus"})
                     .find("boolean true") != std::string::npos;
        },
        kDesktopPatience))
        << label_ << ": the session did not start\n"
        << readTextFile(output_ / (label_ + "-session.log"));
    // Accessibility on, as the desktop's setting for assistive technology
    // turns it on; toolkits read it when a program starts.
    sessionCall({"org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                 "string:IsEnabled", "variant:boolean:true"});
    ASSERT_TRUE(waitUntil(
        [&] {
          return sessionCall({"org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Get",
                              "string:org.a11y.Status", "string:IsEnabled"})
                     .find("boolean true") != std::string::npos;
        },
        kDesktopPatience))
        << label_ << ": accessibility could not be turned on";
  }

  // A window manager (openbox) on the display, as a desktop session runs
  // one; returns once it has started and manages windows.
  void startWindowManager() {
    windowManager_ = ChildProcess(onMachine_(environment({WindowManager::kProgram, "--sm-disable"})),
                                  output_ / (label_ + "-window-manager.log"), true);
    ASSERT_TRUE(waitUntil([&] { return rootProperty("_NET_CLIENT_LIST").find("(WINDOW)") != std::string::npos; },
                          kDesktopPatience))
        << label_ << ": the window manager did not start\n"
        << readTextFile(output_ / (label_ + "-window-manager.log"));
  }

  // A program of the person's, started into the session as a launcher does;
  // the caller owns it (it ends when the handle goes), its output in
  // <label>-<name>.log.
  ChildProcess startInSession(const std::vector<std::string>& argv, const std::string& name) const {
    return ChildProcess(onMachine_(environment(argv)), output_ / (label_ + "-" + name + ".log"), true);
  }

  // Wakes the window manager: openbox may leave a request that came while it
  // started unhandled until its next event.
  void nudgeWindowManager() {
    commandOutput(shellLine({"xprop", "-display", display(), "-root", "-f", "_QUANDREL_TEST_NUDGE", "32c", "-set",
                             "_QUANDREL_TEST_NUDGE", std::to_string(++nudges_)}) +
                  " 2>&1");
  }

  // What xprop prints of a root property.
  std::string rootProperty(const std::string& name) const {
    return commandOutput(shellLine({"xprop", "-display", display(), "-root", name}) + " 2>&1");
  }

  // The person's data folder (~/.local/share).
  std::filesystem::path dataHome() const { return home_ / ".local/share"; }

  std::string display() const { return displayNumber_.name(); }
  // The outer display of a side started with its own keyboard.
  std::string keyboardDisplay() const { return outerNumber_.name(); }

  // Runs xdotool with `arguments` on the outer display of a side started
  // with its own keyboard, as a person's keyboard and mouse act there; its
  // output.
  std::string type(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{"env", "DISPLAY=" + keyboardDisplay(), "xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return commandOutput(shellLine(argv) + " 2>&1");
  }

  // Presses the button named `name` in the program's windows through the
  // accessibility tree with `presser` (press_button.py), as assistive
  // technology does; false while no such button can be pressed.
  bool pressButton(const std::filesystem::path& presser, const std::string& name) const {
    const std::string line = shellLine(onMachine_(
        environment({"timeout", kAccessibilityPatience, "/usr/bin/python3", presser.string(), kWindowTitle, name})));
    return std::system((line + " >/dev/null 2>&1").c_str()) == 0;
  }

  // Sets the text of the field named `name` in the program's windows through
  // the accessibility tree with `setter` (set_text.py), as assistive
  // technology does; false while no such field can be set.
  bool setText(const std::filesystem::path& setter, const std::string& name, const std::string& text) const {
    return runTool(setter, {name, text});
  }

  // Toggles the list row or radio button named `name` in the program's
  // windows through the accessibility tree with `toggler` (toggle_item.py):
  // a row is chosen or no longer chosen; false while there is no such item.
  bool toggleItem(const std::filesystem::path& toggler, const std::string& name) const {
    return runTool(toggler, {name});
  }

  // Runs `argv` once in the person's session on this side, as a launcher
  // would (the program started a second time, a desktop action); returns
  // what it printed.
  std::string runInSession(const std::vector<std::string>& argv) const {
    return commandOutput(shellLine(onMachine_(environment(argv))) + " 2>&1");
  }

  // Starts the program into the session, as a launcher or the desktop entry
  // does. Each run logs to its own file, <label>-<run>.log.
  void startProgram() {
    ++run_;
    std::vector<std::string> argv = programEnvironment_;
    argv.push_back(kProgramName);
    program_ = ChildProcess(onMachine_(environment(argv)), logFile(), true);
  }

  // "NAME=value" added to the environment of the program's next starts, as
  // a person's session may carry it (a preloaded library standing in for a
  // lossy network, for one).
  void addProgramEnvironment(std::string entry) { programEnvironment_.push_back(std::move(entry)); }

  // Quits the program the way a session's end does: SIGTERM to the program
  // and whatever it started. Returns once all of it has gone.
  void quitProgram() { program_.stop(); }

  // Ends the program at once (SIGKILL), as a crash or a power cut would,
  // leaving its files as they are; returns once it has gone.
  void killProgram() {
    ASSERT_TRUE(program_.running()) << label_ << ": the program is not running\n" << lastLines(log());
    ::kill(program_.pid(), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return !program_.running(); }, kDesktopPatience))
        << label_ << ": the program outlived SIGKILL";
    program_.stop();
  }

  bool programRunning() const { return program_.running(); }

  // Freezes the program and whatever it started (SIGSTOP to its process
  // group), as a machine too busy to run it would, or lets it go on
  // (SIGCONT).
  void pauseProgram(bool paused) const {
    if (program_.running()) ::kill(-program_.pid(), paused ? SIGSTOP : SIGCONT);
  }

  // What the program's windows show, read through the accessibility tree by
  // `reader` (window_text.py): one line per element, indented by depth,
  // "role: name". Empty while it cannot be read.
  std::string windowText(const std::filesystem::path& reader) const {
    return commandOutput(shellLine(onMachine_(environment(
                             {"timeout", kAccessibilityPatience, "/usr/bin/python3", reader.string(), kWindowTitle}))) +
                         " 2>/dev/null");
  }
  // The same, of what is on screen only (hidden pages, sections and windows
  // left out).
  std::string showingText(const std::filesystem::path& reader) const {
    return commandOutput(shellLine(onMachine_(environment({"timeout", kAccessibilityPatience, "/usr/bin/python3",
                                                           reader.string(), kWindowTitle, "--showing"}))) +
                         " 2>/dev/null");
  }

  // The logs of every run so far, the first first.
  std::vector<std::filesystem::path> logFiles() const {
    std::vector<std::filesystem::path> files;
    for (int run = 1; run <= run_; ++run) files.push_back(output_ / (label_ + "-" + std::to_string(run) + ".log"));
    return files;
  }

  // The current run's log, and how often it holds `line`.
  std::filesystem::path logFile() const { return output_ / (label_ + "-" + std::to_string(run_) + ".log"); }
  std::string log() const { return readTextFile(logFile()); }
  int count(std::string_view line) const { return occurrences(log(), line); }
  // The end of the current run's log, for failure messages.
  std::string logTail() const { return "--- " + label_ + " run " + std::to_string(run_) + ":\n" + lastLines(log()); }

  // The root window as a picture, saved as <label>-<name>.png.
  std::filesystem::path screenshot(const std::string& name) const {
    const std::filesystem::path file = output_ / (label_ + "-" + name + ".png");
    commandOutput(shellLine({"/usr/bin/import", "-display", display(), "-window", "root", file.string()}) + " 2>&1");
    return file;
  }

  // Icons docked in the tray host: its panel's children larger than the
  // 1x1 placeholder it keeps for itself.
  int trayIcons() const {
    const auto panel = trayPanel();
    if (!panel) return 0;
    int icons = 0;
    for (const auto& [id, line] : children("-id " + *panel)) {
      if (line.find(" 1x1+") == std::string::npos) ++icons;
    }
    return icons;
  }

private:
  // Runs the accessibility tool `script` on the program's windows with
  // `arguments`; whether it did what it does.
  bool runTool(const std::filesystem::path& script, const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{"timeout", kAccessibilityPatience, "/usr/bin/python3", script.string(), kWindowTitle};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return std::system((shellLine(onMachine_(environment(argv))) + " >/dev/null 2>&1").c_str()) == 0;
  }

  // Starts an X server `program` as `server` on a display number of its own
  // (held in `number`; see DisplayNumber), on the display `outer` when not
  // empty, and waits until it takes connections. The X server stays in the
  // test's network; the machine's programs reach it through its socket file.
  void startServer(ChildProcess& server, DisplayNumber& number, const std::string& name, const std::string& program,
                   const std::vector<std::string>& options, const std::string& outer) {
    const std::filesystem::path log = output_ / (label_ + "-" + name + ".log");
    ASSERT_TRUE(number.takeAny()) << label_ << ": no display number is free";
    std::vector<std::string> argv{program, number.name(), "-nolisten", "tcp"};
    argv.insert(argv.end(), options.begin(), options.end());
    if (!outer.empty()) argv.insert(argv.begin(), {"env", "DISPLAY=" + outer});
    server = ChildProcess(argv, log, true);
    // The socket is there once the server has bound it, a moment before it
    // accepts: a client started in between (the tray host) is refused and
    // ends. The server is up once a client of ours connects.
    const auto accepts = [&] { return number.serverListening() && XClient(number.name()).ok(); };
    ASSERT_TRUE(waitUntil([&] { return accepts() || !server.running(); }, kDesktopPatience) && server.running())
        << label_ << ": the display did not start\n"
        << readTextFile(log);
  }

  // `argv` with the environment the person's session gives the programs it
  // starts, and nothing from the test's.
  std::vector<std::string> environment(const std::vector<std::string>& argv) const {
    const passwd* user = ::getpwuid(::geteuid());
    const std::string name = user != nullptr ? user->pw_name : "root";
    std::vector<std::string> command{"env",
                                     "-i",
                                     "HOME=" + home_.string(),
                                     "USER=" + name,
                                     "LOGNAME=" + name,
                                     "SHELL=/bin/sh",
                                     "PATH=" + (home_ / ".local/bin").string() + ":/usr/local/bin:/usr/bin:/bin",
                                     "LANG=C.UTF-8",
                                     "DISPLAY=" + display(),
                                     "XDG_SESSION_TYPE=x11",
                                     "XDG_DATA_HOME=" + (home_ / ".local/share").string(),
                                     "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
                                     "XDG_CACHE_HOME=" + (home_ / ".cache").string(),
                                     "XDG_RUNTIME_DIR=" + runtime_.string(),
                                     "DBUS_SYSTEM_BUS_ADDRESS=" + systemBus_};
    if (!sessionBus_.empty()) command.push_back("DBUS_SESSION_BUS_ADDRESS=" + sessionBus_);
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
  }

  // A method call on the session bus: destination, object path, method and
  // arguments in dbus-send's notation; its printed reply.
  std::string sessionCall(const std::vector<std::string>& call) const {
    std::vector<std::string> argv{"dbus-send", "--session", "--print-reply", "--dest=" + call.at(0), call.at(1),
                                  call.at(2)};
    argv.insert(argv.end(), call.begin() + 3, call.end());
    return commandOutput(shellLine(onMachine_(environment(argv))) + " 2>&1");
  }

  // The direct children of a window (`which` is "-root" or "-id <id>") as
  // id and the line xwininfo prints for it.
  std::vector<std::pair<std::string, std::string>> children(const std::string& which) const {
    std::vector<std::pair<std::string, std::string>> found;
    const std::string listing = commandOutput("xwininfo -display " + display() + " -children " + which + " 2>/dev/null");
    std::size_t start = 0;
    while (start < listing.size()) {
      std::size_t end = listing.find('\n', start);
      if (end == std::string::npos) end = listing.size();
      const std::string line = listing.substr(start, end - start);
      start = end + 1;
      const std::size_t at = line.find("0x");
      // Child lines are indented; the header lines name the window itself.
      if (at == std::string::npos || line.rfind("     ", 0) != 0) continue;
      found.emplace_back(line.substr(at, line.find(' ', at) - at), line.substr(at));
    }
    return found;
  }

  // The tray host's panel window, once it is shown.
  std::optional<std::string> trayPanel() const {
    for (const auto& [id, line] : children("-root")) {
      if (line.find("(\"panel\" \"trayer\")") != std::string::npos) return id;
    }
    return std::nullopt;
  }

  std::string label_;
  OnMachine onMachine_;
  std::string systemBus_;
  std::filesystem::path home_;
  std::filesystem::path runtime_;
  std::filesystem::path output_;
  // Declared before the servers on them, which go first.
  DisplayNumber displayNumber_;
  DisplayNumber outerNumber_;
  std::string sessionBus_;
  int run_ = 0;
  std::vector<std::string> programEnvironment_;
  ChildProcess display_;
  ChildProcess outer_;
  ChildProcess trayHost_;
  ChildProcess session_;
  ChildProcess windowManager_;
  ChildProcess program_;
  int nudges_ = 0;
};

}  // namespace quandrel::testing

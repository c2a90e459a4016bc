// A small application of the whole-program tests' own, for a sharing
// computer's desktop: one managed top-level window that says what it is
// (WM_CLASS, _NET_WM_PID with WM_CLIENT_MACHINE, a title), painted in a known
// pattern of coloured cells (test_application_pattern.h), that writes every
// key and click it receives to a log, and opens a dialog (transient, of type
// dialog) on the key "d" or on SIGUSR1. SIGTERM or the window manager's close
// ends it.
//
// Usage: test_application --log FILE [--title TEXT] [--class CLASS]
//        [--instance NAME] [--size WIDTHxHEIGHT]
//
// The log's lines: "ready window=<id>", "dialog window=<id>",
// "key press code=<keycode> state=<modifier mask>", "key release ...",
// "button press button=<n> x=<x> y=<y>", "button release ...", "closed".

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "tests/e2e/test_application_pattern.h"

namespace {

using Pattern = quandrel::testing::TestApplicationPattern;

// The key that opens the dialog, as the keyboard's "d" (evdev 32 + 8).
constexpr xcb_keycode_t kDialogKey = 40;

struct Options {
  std::string log;
  std::string title = "Test Document";
  std::string windowClass = "QuandrelTestEditor";
  std::string instance = "quandrel-test-editor";
  std::uint16_t width = 640;
  std::uint16_t height = 480;
};

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--log") {
      options.log = value;
    } else if (flag == "--title") {
      options.title = value;
    } else if (flag == "--class") {
      options.windowClass = value;
    } else if (flag == "--instance") {
      options.instance = value;
    } else if (flag == "--size") {
      unsigned width = 0;
      unsigned height = 0;
      if (std::sscanf(value.c_str(), "%ux%u", &width, &height) != 2 || width == 0 || height == 0) return false;
      options.width = static_cast<std::uint16_t>(width);
      options.height = static_cast<std::uint16_t>(height);
    } else {
      return false;
    }
  }
  return !options.log.empty();
}

class Application {
public:
  Application(xcb_connection_t* connection, Options options, FILE* log)
      : c_(connection), options_(std::move(options)), log_(log) {
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  }

  void open() {
    window_ = topLevel(options_.title, options_.width, options_.height);
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, window_, 0, nullptr);
    xcb_map_window(c_, window_);
    xcb_flush(c_);
    note("ready window=" + std::to_string(window_));
  }

  void openDialog() {
    const xcb_window_t dialog = topLevel(options_.title + " Dialog", 320, 200);
    setAtoms(dialog, "_NET_WM_WINDOW_TYPE", {atom("_NET_WM_WINDOW_TYPE_DIALOG")});
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, dialog, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &window_);
    xcb_map_window(c_, dialog);
    xcb_flush(c_);
    note("dialog window=" + std::to_string(dialog));
  }

  // False once the application should end.
  bool handle(const xcb_generic_event_t& event) {
    switch (event.response_type & 0x7f) {
      case XCB_EXPOSE:
        paint(reinterpret_cast<const xcb_expose_event_t&>(event).window);
        break;
      case XCB_KEY_PRESS:
      case XCB_KEY_RELEASE: {
        const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(event);
        const bool press = (event.response_type & 0x7f) == XCB_KEY_PRESS;
        note(std::string(press ? "key press" : "key release") + " code=" + std::to_string(key.detail) +
             " state=" + std::to_string(key.state));
        if (press && key.detail == kDialogKey) openDialog();
        break;
      }
      case XCB_BUTTON_PRESS:
      case XCB_BUTTON_RELEASE: {
        const auto& button = reinterpret_cast<const xcb_button_press_event_t&>(event);
        const bool press = (event.response_type & 0x7f) == XCB_BUTTON_PRESS;
        note(std::string(press ? "button press" : "button release") + " button=" + std::to_string(button.detail) +
             " x=" + std::to_string(button.event_x) + " y=" + std::to_string(button.event_y));
        break;
      }
      case XCB_CLIENT_MESSAGE: {
        const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
        if (message.type == atom("WM_PROTOCOLS") && message.data.data32[0] == atom("WM_DELETE_WINDOW")) {
          if (message.window == window_) return false;
          xcb_destroy_window(c_, message.window);
          xcb_flush(c_);
        }
        break;
      }
      default:
        break;
    }
    return true;
  }

private:
  xcb_window_t topLevel(const std::string& title, std::uint16_t width, std::uint16_t height) {
    const xcb_window_t window = xcb_generate_id(c_);
    const std::uint32_t values[] = {screen_->black_pixel, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS |
                                                              XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
                                                              XCB_EVENT_MASK_BUTTON_RELEASE};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, screen_->root, 100, 100, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    const std::string wmClass = options_.instance + '\0' + options_.windowClass + '\0';
    setText(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wmClass);
    setText(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, title);
    setText(window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), title);
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    setText(window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, host);
    setAtoms(window, "WM_PROTOCOLS", {atom("WM_DELETE_WINDOW")});
    return window;
  }

  void paint(xcb_window_t window) {
    if (window != window_) return;
    const int width = options_.width / Pattern::kCells;
    const int height = options_.height / Pattern::kCells;
    for (int row = 0; row < Pattern::kCells; ++row) {
      for (int column = 0; column < Pattern::kCells; ++column) {
        // The last column and row reach the window's edge.
        const int right = column + 1 == Pattern::kCells ? options_.width : (column + 1) * width;
        const int bottom = row + 1 == Pattern::kCells ? options_.height : (row + 1) * height;
        const std::uint32_t rgb = Pattern::colourAt(column * width, row * height, options_.width, options_.height);
        xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &rgb);
        const xcb_rectangle_t area{static_cast<std::int16_t>(column * width), static_cast<std::int16_t>(row * height),
                                   static_cast<std::uint16_t>(right - column * width),
                                   static_cast<std::uint16_t>(bottom - row * height)};
        xcb_poly_fill_rectangle(c_, window_, gc_, 1, &area);
      }
    }
    xcb_flush(c_);
  }

  xcb_atom_t atom(std::string_view name) {
    auto* reply = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t found = reply == nullptr ? xcb_atom_t{XCB_ATOM_NONE} : reply->atom;
    std::free(reply);
    return found;
  }

  void setText(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::string_view text) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, property, type, 8, static_cast<std::uint32_t>(text.size()),
                        text.data());
  }

  void setAtoms(xcb_window_t window, std::string_view property, std::initializer_list<xcb_atom_t> atoms) {
    std::array<xcb_atom_t, 4> values{};
    std::size_t count = 0;
    for (xcb_atom_t value : atoms) values[count++] = value;
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atom(property), XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(count), values.data());
  }

  void note(const std::string& line) {
    std::fprintf(log_, "%s\n", line.c_str());
    std::fflush(log_);
  }

  xcb_connection_t* c_;
  Options options_;
  FILE* log_;
  const xcb_screen_t* screen_ = nullptr;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  xcb_gcontext_t gc_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: %s --log FILE [--title TEXT] [--class CLASS] [--instance NAME] [--size WxH]\n",
                 argv[0]);
    return 2;
  }
  FILE* log = std::fopen(options.log.c_str(), "a");
  if (log == nullptr) return 1;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) != 0) return 1;

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGUSR1);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int signalled = signalfd(-1, &signals, SFD_CLOEXEC);

  Application application(connection, options, log);
  application.open();
  bool running = true;
  while (running) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
      running = application.handle(*event) && running;
      std::free(event);
    }
    if (!running || xcb_connection_has_error(connection) != 0) break;
    pollfd fds[] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {signalled, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if ((fds[1].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      if (::read(signalled, &info, sizeof info) == sizeof info) {
        if (info.ssi_signo == SIGUSR1) {
          application.openDialog();
        } else {
          running = false;
        }
      }
    }
  }
  std::fprintf(log, "closed\n");
  std::fclose(log);
  xcb_disconnect(connection);
  return 0;
}

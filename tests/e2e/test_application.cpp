// A small application of the whole-program tests' own, for a sharing
// computer's desktop: one managed top-level window that says what it is
// (WM_CLASS, _NET_WM_PID with WM_CLIENT_MACHINE, a title), painted in a known
// pattern of coloured cells (test_application_pattern.h), that writes every
// key and click it receives to a log, and opens a dialog (transient, of type
// dialog) on the key "d" or on SIGUSR1. The dialog shows one button
// (test_application_pattern.h says where and in which colour); a click on it
// closes the dialog. The right button opens a popup menu (an
// override-redirect window, as toolkits make them) where it was pressed,
// however far it then reaches beyond the window; a click on one of its
// items closes it. SIGTERM or the window manager's close ends it.
//
// Usage: test_application --log FILE [--title TEXT] [--class CLASS]
//        [--instance NAME] [--size WIDTHxHEIGHT] [--times]
//
// The log's lines: "ready window=<id>", "dialog window=<id>",
// "key press code=<keycode> state=<modifier mask> window=<id>[ at=<ns>][ text=<c>]"
// (with --times, the monotonic clock's nanoseconds when the application
// read the event; the character the key types, when it types a printable
// ASCII one),
// "key release ...", "button press button=<n> x=<x> y=<y> window=<id>"
// (x and y in that window's own pixels), "button release ...",
// "dialog button window=<id>" (the dialog's button clicked, the dialog
// closed), "menu window=<id> x=<x> y=<y> width=<w> height=<h> items=<n>"
// (the menu opened; x and y in the main window's pixels), "menu item <n>"
// (item n clicked, the menu closed), "closed".

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/e2e/test_application_pattern.h"

namespace {

using Pattern = quandrel::testing::TestApplicationPattern;
using DialogPattern = quandrel::testing::TestApplicationDialogPattern;
using MenuPattern = quandrel::testing::TestApplicationMenuPattern;

// The key that opens the dialog, as the keyboard's "d" (evdev 32 + 8).
constexpr xcb_keycode_t kDialogKey = 40;

struct Options {
  std::string log;
  std::string title = "Test Document";
  std::string windowClass = "QuandrelTestEditor";
  std::string instance = "quandrel-test-editor";
  std::uint16_t width = 640;
  std::uint16_t height = 480;
  bool times = false;
};

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (flag == "--times") {
      options.times = true;
      continue;
    }
    if (i + 1 == argc) return false;
    const std::string value = argv[++i];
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
    readKeyboardMap();
    note("ready window=" + std::to_string(window_));
  }

  void openDialog() {
    const xcb_window_t dialog = topLevel(options_.title + " Dialog", DialogPattern::kWidth, DialogPattern::kHeight);
    dialogs_.push_back(dialog);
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
        const char typed = textOf(key.detail, key.state);
        note(std::string(press ? "key press" : "key release") + " code=" + std::to_string(key.detail) +
             " state=" + std::to_string(key.state) + " window=" + std::to_string(key.event) + readAt() +
             (typed != 0 ? std::string(" text=") + typed : std::string()));
        if (press && key.detail == kDialogKey) openDialog();
        break;
      }
      case XCB_BUTTON_PRESS:
      case XCB_BUTTON_RELEASE: {
        const auto& button = reinterpret_cast<const xcb_button_press_event_t&>(event);
        const bool press = (event.response_type & 0x7f) == XCB_BUTTON_PRESS;
        note(std::string(press ? "button press" : "button release") + " button=" + std::to_string(button.detail) +
             " x=" + std::to_string(button.event_x) + " y=" + std::to_string(button.event_y) +
             " window=" + std::to_string(button.event));
        if (!press && button.detail == 1 && DialogPattern::onButton(button.event_x, button.event_y)) {
          closeDialog(button.event, true);
        }
        if (press && button.detail == 3 && button.event == window_) openMenu(button.event_x, button.event_y);
        if (!press && button.detail == 1 && button.event == menu_) closeMenu(MenuPattern::itemAt(button.event_y));
        break;
      }
      case XCB_CLIENT_MESSAGE: {
        const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
        if (message.type == atom("WM_PROTOCOLS") && message.data.data32[0] == atom("WM_DELETE_WINDOW")) {
          if (message.window == window_) return false;
          closeDialog(message.window, false);
        }
        break;
      }
      default:
        break;
    }
    return true;
  }

private:
  // The menu at (`x`, `y`) of the main window.
  void openMenu(std::int16_t x, std::int16_t y) {
    if (menu_ != XCB_WINDOW_NONE) closeMenu(0);
    auto* origin = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window_, screen_->root, x, y),
                                                   nullptr);
    if (origin == nullptr) return;
    menu_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {
        screen_->black_pixel, 1, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE};
    // Kept on the screen, as toolkits keep their menus.
    const auto left = static_cast<std::int16_t>(
        std::min<int>(origin->dst_x, screen_->width_in_pixels - MenuPattern::kWidth));
    const auto top = static_cast<std::int16_t>(
        std::min<int>(origin->dst_y, screen_->height_in_pixels - MenuPattern::kHeight));
    x = static_cast<std::int16_t>(x + left - origin->dst_x);
    y = static_cast<std::int16_t>(y + top - origin->dst_y);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, menu_, screen_->root, left, top, MenuPattern::kWidth,
                      MenuPattern::kHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    std::free(origin);
    xcb_map_window(c_, menu_);
    xcb_flush(c_);
    note("menu window=" + std::to_string(menu_) + " x=" + std::to_string(x) + " y=" + std::to_string(y) +
         " width=" + std::to_string(MenuPattern::kWidth) + " height=" + std::to_string(MenuPattern::kHeight) +
         " items=" + std::to_string(MenuPattern::kItems));
  }

  // Closes the menu, its `item` (1...) clicked, or none (0).
  void closeMenu(int item) {
    xcb_destroy_window(c_, menu_);
    menu_ = XCB_WINDOW_NONE;
    xcb_flush(c_);
    if (item > 0) note("menu item " + std::to_string(item));
  }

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

  // Closes one of the dialogs, `pressed` by its button.
  void closeDialog(xcb_window_t dialog, bool pressed) {
    const auto found = std::find(dialogs_.begin(), dialogs_.end(), dialog);
    if (found == dialogs_.end()) return;
    dialogs_.erase(found);
    xcb_destroy_window(c_, dialog);
    xcb_flush(c_);
    if (pressed) note("dialog button window=" + std::to_string(dialog));
  }

  void fill(xcb_window_t window, std::uint32_t rgb, const xcb_rectangle_t& area) {
    xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &rgb);
    xcb_poly_fill_rectangle(c_, window, gc_, 1, &area);
  }

  void paint(xcb_window_t window) {
    if (window == menu_) {
      for (int item = 1; item <= MenuPattern::kItems; ++item) {
        fill(window, MenuPattern::colourOf(item),
             {0, static_cast<std::int16_t>((item - 1) * MenuPattern::kItemHeight), MenuPattern::kWidth,
              MenuPattern::kItemHeight});
      }
      xcb_flush(c_);
      return;
    }
    if (std::find(dialogs_.begin(), dialogs_.end(), window) != dialogs_.end()) {
      fill(window, DialogPattern::kBackground, {0, 0, DialogPattern::kWidth, DialogPattern::kHeight});
      fill(window, DialogPattern::kButton,
           {DialogPattern::kButtonX, DialogPattern::kButtonY, DialogPattern::kButtonWidth,
            DialogPattern::kButtonHeight});
      xcb_flush(c_);
      return;
    }
    if (window != window_) return;
    const int width = options_.width / Pattern::kCells;
    const int height = options_.height / Pattern::kCells;
    for (int row = 0; row < Pattern::kCells; ++row) {
      for (int column = 0; column < Pattern::kCells; ++column) {
        // The last column and row reach the window's edge.
        const int right = column + 1 == Pattern::kCells ? options_.width : (column + 1) * width;
        const int bottom = row + 1 == Pattern::kCells ? options_.height : (row + 1) * height;
        const std::uint32_t rgb = Pattern::colourAt(column * width, row * height, options_.width, options_.height);
        fill(window_, rgb,
             {static_cast<std::int16_t>(column * width), static_cast<std::int16_t>(row * height),
              static_cast<std::uint16_t>(right - column * width), static_cast<std::uint16_t>(bottom - row * height)});
      }
    }
    xcb_flush(c_);
  }

  // The keyboard's map, for the characters keys type.
  void readKeyboardMap() {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    firstKeycode_ = setup->min_keycode;
    auto* reply = xcb_get_keyboard_mapping_reply(
        c_,
        xcb_get_keyboard_mapping(c_, setup->min_keycode,
                                 static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
        nullptr);
    if (reply == nullptr) return;
    symbolsPerKey_ = reply->keysyms_per_keycode;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply);
    keysyms_.assign(symbols, symbols + xcb_get_keyboard_mapping_keysyms_length(reply));
    std::free(reply);
  }

  // " at=<ns>", the monotonic clock now, with --times; empty without.
  std::string readAt() const {
    if (!options_.times) return {};
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return " at=" + std::to_string(static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  }

  // The printable ASCII character the key types with the modifiers of
  // `state` (Shift picks the key's second symbol), or 0.
  char textOf(xcb_keycode_t code, std::uint16_t state) const {
    if (code < firstKeycode_ || symbolsPerKey_ == 0) return 0;
    const std::size_t row = static_cast<std::size_t>(code - firstKeycode_) * symbolsPerKey_;
    const bool shifted = (state & XCB_MOD_MASK_SHIFT) != 0 && symbolsPerKey_ > 1;
    if (row + symbolsPerKey_ > keysyms_.size()) return 0;
    xcb_keysym_t symbol = keysyms_[row + (shifted ? 1 : 0)];
    if (symbol == 0) symbol = keysyms_[row];
    return symbol >= 0x20 && symbol <= 0x7e ? static_cast<char>(symbol) : 0;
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
  std::vector<xcb_window_t> dialogs_;
  xcb_window_t menu_ = XCB_WINDOW_NONE;
  xcb_keycode_t firstKeycode_ = 0;
  std::size_t symbolsPerKey_ = 0;
  std::vector<xcb_keysym_t> keysyms_;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: %s --log FILE [--title TEXT] [--class CLASS] [--instance NAME] [--size WxH] [--times]\n",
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

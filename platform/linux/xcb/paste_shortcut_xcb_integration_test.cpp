#include "platform/linux/xcb/paste_shortcut_xcb.h"

#include <xcb/xtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "platform/key_table.h"
#include "platform/linux/testing/child_process.h"
#include "platform/linux/testing/x_display_test.h"
#include "platform/linux/xcb/x_keycodes_test_support.h"
#include "platform/native_event.h"
#include "runtime/main_queue.h"

// The paste chord as programs on the display see it: Ctrl+V typed through
// XTEST by a second client over a focused window of a given class, and what
// that window receives.

namespace quandrel::platform {
namespace {

using testing::waitUntil;
using testing::XClient;
using Target = PasteShortcut::Target;

// A top-level window of another program, focused, that records the V key
// events it receives.
class ProgramWindow {
public:
  ProgramWindow(const std::string& display, std::string_view wmClass, std::uint32_t pid) : client_(display) {
    window_ = xcb_generate_id(client_.get());
    const std::uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
    xcb_create_window(client_.get(), XCB_COPY_FROM_PARENT, window_, client_.root(), 0, 0, 200, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_change_property(client_.get(), XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
    xcb_change_property(client_.get(), XCB_PROP_MODE_REPLACE, window_, client_.atom("_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &pid);
    // A child that holds the focus, as a widget of the program would.
    child_ = xcb_generate_id(client_.get());
    xcb_create_window(client_.get(), XCB_COPY_FROM_PARENT, child_, window_, 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_map_window(client_.get(), window_);
    xcb_map_window(client_.get(), child_);
    client_.sync();
  }
  // A UTF8_STRING property of the window, as GTK sets its own.
  void setText(std::string_view name, std::string_view value) {
    xcb_change_property(client_.get(), XCB_PROP_MODE_REPLACE, window_, client_.atom(name), client_.atom("UTF8_STRING"),
                        8, static_cast<std::uint32_t>(value.size()), value.data());
    client_.sync();
  }
  void focus() {
    xcb_set_input_focus(client_.get(), XCB_INPUT_FOCUS_POINTER_ROOT, child_, XCB_CURRENT_TIME);
    client_.sync();
  }
  // V presses and releases received so far.
  std::pair<int, int> keysOf(std::uint8_t keycode) {
    client_.sync();
    while (auto* event = xcb_poll_for_event(client_.get())) {
      const std::uint8_t type = event->response_type & 0x7f;
      const auto& key = *reinterpret_cast<xcb_key_press_event_t*>(event);
      if (type == XCB_KEY_PRESS && key.detail == keycode) ++presses_;
      if (type == XCB_KEY_RELEASE && key.detail == keycode) ++releases_;
      std::free(event);
    }
    return {presses_, releases_};
  }
  xcb_window_t window() const { return window_; }

private:
  XClient client_;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  xcb_window_t child_ = XCB_WINDOW_NONE;
  int presses_ = 0;
  int releases_ = 0;
};

class PasteShortcutXcbTest : public testing::XDisplayTest {
protected:
  void SetUp() override {
    XDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    typist_.emplace(displayName());
    ASSERT_TRUE(typist_->ok());
    auto made = PasteShortcutXcb::make(displayName(), queue_);
    ASSERT_TRUE(made.has_value()) << made.error().reason;
    shortcut_ = std::move(*made);
    v_ = *xKeycodeFor(VirtualKey::kV);
  }
  void TearDown() override {
    arming_.reset();
    shortcut_.reset();
    typist_.reset();
    XDisplayTest::TearDown();
  }

  void key(std::uint8_t keycode, bool press) {
    xcb_test_fake_input(typist_->get(), press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME,
                        XCB_WINDOW_NONE, 0, 0, 0);
    typist_->sync();
  }
  void chord(std::vector<std::uint8_t> modifiers) {
    for (auto m : modifiers) key(m, true);
    key(v_, true);
    key(v_, false);
    for (auto m : modifiers) key(m, false);
  }
  void arm(bool answer) {
    answer_ = answer;
    auto made = shortcut_->arm(
        [this](const Target& target) {
          std::lock_guard lock(mutex_);
          asked_.push_back(target);
          return answer_.load();
        },
        [this](const Target& target) { taken_.push_back(target); });
    ASSERT_TRUE(made.has_value()) << made.error().reason;
    arming_ = std::move(*made);
  }
  std::vector<Target> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  // Waits until `window` received `presses` V presses and as many releases.
  bool received(ProgramWindow& window, int presses) {
    return waitUntil([&] { return window.keysOf(v_) == std::pair{presses, presses}; });
  }

  DrainableMainQueue queue_;
  std::optional<XClient> typist_;
  std::unique_ptr<PasteShortcutXcb> shortcut_;
  std::unique_ptr<PasteShortcut::Arming> arming_;
  std::uint8_t v_ = 0;
  std::atomic<bool> answer_ = false;
  std::mutex mutex_;
  std::vector<Target> asked_;
  std::vector<Target> taken_;  // on the test thread, through the queue
};

TEST_F(PasteShortcutXcbTest, ATakenPressNeverReachesTheFileManagerWindow) {
  ProgramWindow files(displayName(), std::string_view("nautilus\0org.gnome.Nautilus\0", 28), 4242);
  // What a GTK window says of itself: the file manager's folder of this
  // window is looked up by it.
  files.setText("_GTK_WINDOW_OBJECT_PATH", "/org/gnome/Nautilus/window/2");
  files.setText("_GTK_UNIQUE_BUS_NAME", ":1.94");
  files.focus();
  arm(true);
  chord({kXControlL});
  ASSERT_TRUE(waitUntil([&] {
    queue_.drain();
    return taken_.size() == 1;
  }));
  const Target expected{files.window(), 4242, "org.gnome.Nautilus", true, "/org/gnome/Nautilus/window/2", ":1.94"};
  EXPECT_EQ(taken_.front(), expected);
  EXPECT_EQ(asked(), std::vector<Target>{expected});
  EXPECT_EQ(shortcut_->focusedWindow(), expected);
  // Caps Lock on: still the chord.
  key(kXCapsLock, true);
  key(kXCapsLock, false);
  chord({kXControlL});
  key(kXCapsLock, true);
  key(kXCapsLock, false);
  ASSERT_TRUE(waitUntil([&] {
    queue_.drain();
    return taken_.size() == 2;
  }));
  // A plain V afterwards arrives: the keyboard was let go each time.
  key(v_, true);
  key(v_, false);
  EXPECT_TRUE(received(files, 1));
}

TEST_F(PasteShortcutXcbTest, PressesNotTakenReachTheFocusedWindowAsTyped) {
  ProgramWindow editor(displayName(), std::string_view("gedit\0Gedit\0", 12), 77);
  editor.focus();
  // Not armed: the chord is nobody's.
  chord({kXControlL});
  ASSERT_TRUE(received(editor, 1));

  // Armed, answered no: replayed to the window.
  arm(false);
  chord({kXControlL});
  ASSERT_TRUE(received(editor, 2));
  ASSERT_EQ(asked().size(), 1u);
  EXPECT_EQ(asked().front(), (Target{editor.window(), 77, "Gedit", false}));

  // Another chord with V is not looked at.
  chord({kXControlL, kXShiftL});
  ASSERT_TRUE(received(editor, 3));
  EXPECT_EQ(asked().size(), 1u);

  // Disarmed: no grab left.
  arming_.reset();
  chord({kXControlL});
  ASSERT_TRUE(received(editor, 4));
  EXPECT_EQ(asked().size(), 1u);
  queue_.drain();
  EXPECT_TRUE(taken_.empty());
}

TEST_F(PasteShortcutXcbTest, OneArmingAtATimeAndTheChordHeldElsewhereIsRefused) {
  arm(true);
  EXPECT_FALSE(shortcut_->arm([](const Target&) { return true; }, [](const Target&) {}).has_value());
  arming_.reset();

  // Another program grabs Ctrl+V first.
  XClient other(displayName());
  for (int mods : {int{XCB_MOD_MASK_CONTROL}, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_LOCK}) {
    xcb_grab_key(other.get(), 0, other.root(), static_cast<std::uint16_t>(mods), v_, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  }
  other.sync();
  auto refused = shortcut_->arm([](const Target&) { return true; }, [](const Target&) {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, PlatformError::Code::failed);
}

}  // namespace
}  // namespace quandrel::platform

#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/keyboard_capture.h"

namespace quandrel::platform {

// A KeyboardCapture whose keyboard a test plays: it sets the key state and
// whether another application holds the keyboard, decides how grabs turn
// out, types key events into the held grab and takes the grab away. Used
// bare, handlers run on the calling thread; through FakePlatform they are
// posted to the service's executor.
class FakeKeyboardCapture final : public KeyboardCapture {
public:
  bool secureInputActive() override;
  std::optional<KeyState> keyState() override;
  Created<Grab> grab(Handlers handlers) override;

  // Knobs.
  void setSecureInput(bool active);
  // Absent: the state cannot be read.
  void setKeyState(std::optional<KeyState> state);
  // How the next grabs turn out (grabbed at first).
  void setGrabOutcome(GrabOutcome outcome);
  // While true, a grab reports its outcome only at `finishStarts`.
  void deferStarts(bool deferring);
  void finishStarts();
  // While set, `grab` fails with this error.
  void failGrabs(std::optional<PlatformError> error);

  // Delivers `event` to every grab that holds the keyboard; how many took it.
  int type(const NativeEvent& event);
  // Every grab that holds the keyboard loses it (reports `lost`).
  void loseGrabs();

  // Grabs asked for (failed ones included), and grabs holding the keyboard now.
  int grabCount() const;
  int heldCount() const;

private:
  class FakeGrab;
  struct Record {
    Handlers handlers;
    bool alive = true;
    bool held = false;
    bool started = false;
  };

  void start(std::size_t index, GrabOutcome outcome);
  void end(std::size_t index);

  mutable std::mutex mutex_;
  bool secureInput_ = false;
  std::optional<KeyState> keyState_ = KeyState{};
  GrabOutcome outcome_ = GrabOutcome::grabbed;
  bool deferring_ = false;
  std::optional<PlatformError> failure_;
  int requests_ = 0;
  std::vector<Record> grabs_;
  // Grabs may outlive this object; they hold it weakly through this anchor.
  std::shared_ptr<FakeKeyboardCapture*> anchor_ = std::make_shared<FakeKeyboardCapture*>(this);
};

}  // namespace quandrel::platform

#pragma once

// Verifies screen-recording access by really capturing, within 8 seconds,
// optionally after asking the system for access first. One probe runs at a
// time; its completion runs at most once. The system is reached through
// four replaceable operations.
//
// Single-threaded: everything, every operation's completion included,
// runs on the owner's queue (the main queue).

#include <functional>
#include <memory>
#include <optional>

#include "platform/native_permission_check.h"
#include "runtime/scheduler.h"
#include "runtime/uuid.h"

namespace quandrel {

class ScreenPermissionProbe : public std::enable_shared_from_this<ScreenPermissionProbe> {
public:
  static constexpr double kDeadline = 8.0;

  struct Result {
    enum class Kind { verified, timedOut };
    Kind kind = Kind::verified;
    // verified: access works; timedOut: the system request had finished.
    bool flag = false;

    static Result verified(bool works) { return {Kind::verified, works}; }
    static Result timedOut(bool requestFinished) { return {Kind::timedOut, requestFinished}; }
    // Opening the privacy settings suits every result but a time-out
    // during the system's own request.
    bool mayOpenSettings() const { return kind == Kind::verified || flag; }
    friend bool operator==(const Result&, const Result&) = default;
  };

  struct Operations {
    // The system reports capture access now.
    std::function<bool()> preflight;
    // Asks the system for access; `done` once the request finished.
    std::function<void(std::function<void()> done)> request;
    // Tries a real capture; `answer(works)`.
    std::function<void(std::function<void(bool works)> answer)> probe;
    // Runs `handler` after the deadline unless the returned function
    // cancels it first.
    std::function<std::function<void()>(std::function<void()> handler)> deadline;

    // This platform's operations: preflight and the capture of `check`, a
    // request that finishes at once (the display server asks no one), and
    // the deadline on `scheduler` (whose timers fire on the owner's queue).
    // `check` and `scheduler` outlive the operations.
    static Operations system(platform::NativePermissionCheck& check, Scheduler& scheduler);
  };

  static std::shared_ptr<ScreenPermissionProbe> make(Operations operations);
  // Cancels the pending deadline.
  ~ScreenPermissionProbe();
  ScreenPermissionProbe(const ScreenPermissionProbe&) = delete;
  ScreenPermissionProbe& operator=(const ScreenPermissionProbe&) = delete;

  bool isPending() const { return token_.has_value(); }
  // Starts a probe: false, with nothing done and `completion` never run,
  // while one is pending.
  bool begin(bool requestAccess, std::function<void(Result)> completion);
  // Ends the pending probe without its completion.
  void cancel();

  // An earlier verification still stands only while the engines run, the
  // system still reports access and access was verified.
  static bool preservesVerifiedAccess(bool runtimeStarted, bool preflight, bool verified) {
    return runtimeStarted && preflight && verified;
  }

private:
  explicit ScreenPermissionProbe(Operations operations) : operations_(std::move(operations)) {}
  void proceed(const Uuid& token, bool requested, const std::shared_ptr<std::function<void(Result)>>& completion);
  void finish(const Uuid& token, Result result, const std::shared_ptr<std::function<void(Result)>>& completion);

  Operations operations_;
  std::optional<Uuid> token_;
  std::function<void()> cancelDeadline_;
};

}  // namespace quandrel

#pragma once

// The program's one client of the power helper, which keeps a machine with
// a closed lid awake. While protection is wanted it holds a connection to
// the helper and renews the helper's lease every 15 s; it lets the lease go
// 60 s after protection is no longer wanted (or at once when told so). It
// reduces all of this to one status, which the program words. It decides
// nothing about when protection is wanted: the keep-awake coordinator does.
//
// Single-threaded: the owner calls everything on the main queue, where the
// scheduler's timers fire and where the link delivers every reply and
// invalidation. Replies, deadlines and invalidations of an earlier
// connection or request are told apart by generation and ignored.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "runtime/scheduler.h"

namespace quandrel {

class ClosedLidKeepAwake : public std::enable_shared_from_this<ClosedLidKeepAwake> {
public:
  enum class Status { off, approval, active, unavailable, unsupported };

  // The helper's registration with the service manager.
  enum Registration : std::int64_t { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

  static constexpr double kRefreshInterval = 15;
  static constexpr double kReplyDeadline = 5;
  static constexpr double kInvalidationDelay = 3;
  static constexpr double kDefaultReleaseGrace = 60;
  static constexpr double kApprovalPoll = 2;
  static constexpr int kApprovalPolls = 90;

  // One connection to the helper. Destroying it closes it without a
  // release request (the helper drops a closed connection's lease).
  class Connection {
  public:
    virtual ~Connection() = default;
    // Asks for (true) or gives up (false) the lease; `reply` with the
    // helper's answer (true: granted), or nothing when the call failed.
    virtual void setEnabled(bool enabled, std::function<void(std::optional<bool> granted)> reply) = 0;
  };

  struct Link {
    // False where the system has no service manager or session manager to
    // work with: the status is then `unsupported`.
    bool supported = true;
    // The helper's registration now; `notFound` when it cannot be read.
    std::function<Registration()> registration;
    // Opens a connection; `invalidated` runs (on the main queue) when it
    // breaks. Null when it cannot be opened.
    std::function<std::unique_ptr<Connection>(std::function<void()> invalidated)> connect;
    // The helper's files are installed where registering needs them.
    std::function<bool()> helperInstalled;
    // Registers the helper; false when that failed.
    std::function<bool()> registerHelper;
    // Shows the person where to approve the helper.
    std::function<void()> openApprovalSettings;
  };

  // `scheduler` outlives the client. Refreshes at once.
  static std::shared_ptr<ClosedLidKeepAwake> make(Link link, Scheduler& scheduler);
  // Cancels its timers and closes the connection without a release request.
  ~ClosedLidKeepAwake();
  ClosedLidKeepAwake(const ClosedLidKeepAwake&) = delete;
  ClosedLidKeepAwake& operator=(const ClosedLidKeepAwake&) = delete;

  static std::string_view rawValue(Status status);
  static std::optional<Status> fromRawValue(std::string_view text);

  // After every change of the status or of the registration.
  std::function<void()> changed;
  double releaseGrace = kDefaultReleaseGrace;

  Status status() const { return status_; }
  std::optional<Registration> registrationStatus() const { return registration_; }
  bool active() const { return status_ == Status::active; }
  bool requested() const { return wanted_; }
  bool needsSetup() const { return status_ == Status::approval; }
  bool helperApproved() const { return registration_ == Registration::enabled; }

  // Reads the registration, brings the status up to date and, while
  // protection is wanted, makes sure a request to the helper is under way.
  void refresh();
  // Protection wanted or not; a withdrawal waits `releaseGrace` unless
  // `immediately`, and a new wish during the grace keeps the lease.
  void configure(bool enabled, bool immediately);
  // Registers the helper if needed and watches for the person's approval.
  void approve();

private:
  ClosedLidKeepAwake(Link link, Scheduler& scheduler) : link_(std::move(link)), scheduler_(scheduler) {}
  void setStatus(Status status);
  void request();
  void reply(std::uint64_t connection, std::uint64_t request, std::optional<bool> granted);
  void failed(std::uint64_t connection);
  void disconnect();
  void apply(bool enabled);
  void armRefreshTimer();
  void watchApproval(int remaining);

  Link link_;
  Scheduler& scheduler_;
  Status status_ = Status::off;
  std::optional<Registration> registration_;
  bool wanted_ = false;
  std::shared_ptr<WorkItem> timer_;
  std::shared_ptr<WorkItem> releaseWork_;
  std::shared_ptr<WorkItem> approvalPoll_;
  std::unique_ptr<Connection> connection_;
  std::uint64_t connectionId_ = 0;
  std::optional<std::uint64_t> requestId_;
  std::uint64_t nextRequest_ = 0;
};

}  // namespace quandrel

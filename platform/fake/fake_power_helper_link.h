#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/power_helper_link.h"

namespace quandrel::platform {

// PowerHelperLink whose system and helper a test plays. Every request waits
// until the test answers it (or, with `answerAtOnce`, is answered inline with
// that answer); every connection opened stays listed, so a test can see what
// each one was asked and invalidate it. Replies and invalidations run inline
// on the test's thread: the Platform's queue decorator posts them on.
// Thread-safe; callbacks run outside the lock.
class FakePowerHelperLink final : public PowerHelperLink {
public:
  struct Request {
    std::size_t connection;  // index of the connection asked
    bool enabled;
  };

  bool supported() const override;
  Registration registration() override;
  std::unique_ptr<Connection> connect(std::function<void()> invalidated) override;
  bool helperInstalled() const override;
  // Counts the call; when `registrationSucceeds`, the registration becomes
  // `registrationAfterRegistering`.
  bool registerHelper() override;
  void openApprovalSettings() override;

  // Knobs.
  void setSupported(bool supported);
  void setRegistration(Registration registration);
  void setInstalled(bool installed);
  void setRegistrationResult(bool succeeds, Registration after);
  // Answers every later request inline with `granted` (nothing: fails it);
  // no value at all (the default) leaves requests waiting for `answer`.
  void answerAtOnce(std::optional<std::optional<bool>> granted);

  // Answers the oldest waiting request; false when none waits.
  bool answer(std::optional<bool> granted);
  // Invalidates connection `index` (its waiting requests fail); false when
  // it is closed or already invalidated.
  bool invalidate(std::size_t index);

  std::vector<Request> requests() const;
  std::size_t waitingCount() const;
  std::size_t connectionCount() const;
  // Connections opened and not yet destroyed.
  std::size_t openConnectionCount() const;
  int registerCount() const;
  int approvalSettingsCount() const;

private:
  class FakeConnection;
  struct ConnectionState {
    bool open = true;
    bool invalidated = false;
    std::function<void()> onInvalidated;
  };
  struct Waiting {
    std::size_t connection;
    std::function<void(std::optional<bool>)> reply;
  };
  void request(std::size_t connection, bool enabled, std::function<void(std::optional<bool>)> reply);
  void closed(std::size_t connection);

  mutable std::mutex mutex_;
  bool supported_ = true;
  Registration registration_ = Registration::enabled;
  bool installed_ = true;
  bool registrationSucceeds_ = true;
  Registration afterRegistering_ = Registration::enabled;
  std::optional<std::optional<bool>> atOnce_;
  std::vector<ConnectionState> connections_;
  std::vector<Request> requests_;
  std::vector<Waiting> waiting_;
  int registers_ = 0;
  int approvals_ = 0;
  std::shared_ptr<FakePowerHelperLink*> anchor_ = std::make_shared<FakePowerHelperLink*>(this);
};

}  // namespace quandrel::platform

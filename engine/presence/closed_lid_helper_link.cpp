#include "engine/presence/closed_lid_helper_link.h"

namespace quandrel {

namespace {

using Registration = ClosedLidKeepAwake::Registration;
using PlatformRegistration = platform::PowerHelperLink::Registration;

Registration registrationOf(PlatformRegistration registration) {
  switch (registration) {
    case PlatformRegistration::notRegistered:
      return Registration::notRegistered;
    case PlatformRegistration::enabled:
      return Registration::enabled;
    case PlatformRegistration::requiresApproval:
      return Registration::requiresApproval;
    case PlatformRegistration::notFound:
      break;
  }
  return Registration::notFound;
}

class HelperConnection final : public ClosedLidKeepAwake::Connection {
public:
  explicit HelperConnection(std::unique_ptr<platform::PowerHelperLink::Connection> inner) : inner_(std::move(inner)) {}
  void setEnabled(bool enabled, std::function<void(std::optional<bool> granted)> reply) override {
    inner_->setEnabled(enabled, std::move(reply));
  }

private:
  std::unique_ptr<platform::PowerHelperLink::Connection> inner_;
};

}  // namespace

ClosedLidKeepAwake::Link closedLidLink(std::shared_ptr<platform::PowerHelperLink> helper) {
  if (!helper) return unsupportedClosedLidLink();
  return {
      .supported = helper->supported(),
      .registration = [helper] { return registrationOf(helper->registration()); },
      .connect = [helper](std::function<void()> invalidated) -> std::unique_ptr<ClosedLidKeepAwake::Connection> {
        auto connection = helper->connect(std::move(invalidated));
        if (!connection) return nullptr;
        return std::make_unique<HelperConnection>(std::move(connection));
      },
      .helperInstalled = [helper] { return helper->helperInstalled(); },
      .registerHelper = [helper] { return helper->registerHelper(); },
      .openApprovalSettings = [helper] { helper->openApprovalSettings(); },
  };
}

ClosedLidKeepAwake::Link unsupportedClosedLidLink() {
  return {
      .supported = false,
      .registration = [] { return Registration::notFound; },
      .connect = [](std::function<void()>) -> std::unique_ptr<ClosedLidKeepAwake::Connection> { return nullptr; },
      .helperInstalled = [] { return false; },
      .registerHelper = [] { return false; },
      .openApprovalSettings = [] {},
  };
}

}  // namespace quandrel

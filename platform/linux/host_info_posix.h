#pragma once

#include "platform/host_info.h"

namespace quandrel::platform {

// HostInfo from the C library: the host name (gethostname; empty when it is
// not valid UTF-8) and the kernel release (uname). Read afresh on each call.
class HostInfoPosix final : public HostInfo {
public:
  std::string computerName() const override;
  std::string kernelRelease() const override;
};

}  // namespace quandrel::platform

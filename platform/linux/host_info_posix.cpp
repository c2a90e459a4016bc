#include "platform/linux/host_info_posix.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <climits>

#include "runtime/unicode.h"

namespace quandrel::platform {

std::string HostInfoPosix::computerName() const {
  char buffer[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
  std::string name(buffer);
  return isValidUtf8(name) ? name : std::string();
}

std::string HostInfoPosix::kernelRelease() const {
  utsname names{};
  if (::uname(&names) != 0) return {};
  return names.release;
}

}  // namespace quandrel::platform

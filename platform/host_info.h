#pragma once

#include <string>

namespace quandrel::platform {

// Facts about this machine that engines show or announce.
//
// Threads: both functions may be called from any thread and return at once
// (a backend that learns them from a daemon keeps the last answer). Neither
// has callbacks; the object must outlive its callers' use.
class HostInfo {
public:
  virtual ~HostInfo() = default;

  // The name a person gave this computer (the pretty host name where the
  // system has one, else the host name), valid UTF-8; empty when unknown.
  virtual std::string computerName() const = 0;
  // The running kernel's release text (for example "6.1.0-13-amd64");
  // empty when unknown.
  virtual std::string kernelRelease() const = 0;
};

}  // namespace quandrel::platform

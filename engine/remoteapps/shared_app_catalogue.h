#pragma once

#include <cstddef>
#include <vector>

#include "engine/wire/records/remote_application.h"
#include "platform/running_applications.h"

namespace quandrel {

// The sharing machine's answer to "which applications may I use": the
// running applications that qualify, one entry per identity, sorted by name.
// Pure.
struct SharedAppCatalogue {
  // The first this many entries by name are sent.
  static constexpr std::size_t kMaximumEntries = 128;

  // Whether an application is offered, tested in this order: it is a
  // regular application (a normal window on the task bar); it has an
  // identity; it is not this program (unless `listsOwnProgram`); it has a
  // name; it is not a viewer this program generated; and identity and name
  // make a valid RemoteApplication.
  static bool qualifies(const platform::RunningApplication& application, bool listsOwnProgram);
  // The catalogue of `running` (in their order): qualifying applications,
  // the first of several with one identity, sorted by name (the order of
  // their Unicode scalars after canonical composition: case-sensitive, no
  // locale rules; stable), the first 128.
  static std::vector<RemoteApplication> build(const std::vector<platform::RunningApplication>& running,
                                              bool listsOwnProgram);
};

}  // namespace quandrel

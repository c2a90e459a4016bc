#pragma once

// An in-memory "sleep disabled" setting with the read and write operations
// the sleep override takes, with knobs for the failures and a record of the writes.

#include <optional>
#include <vector>

#include "powerhelper/sleep_override.h"

namespace quandrel::testing {

struct FakeSleepSetting {
  std::optional<int> value = 0;  // what a read gives; nothing: the tool failed
  bool writeFails = false;
  bool writesStick = true;  // a successful write changes the value
  int reads = 0;
  std::vector<int> writes;

  SleepOverride::Read read() {
    return [this] {
      ++reads;
      return value;
    };
  }
  SleepOverride::Write write() {
    return [this](int v) {
      writes.push_back(v);
      if (writeFails) return false;
      if (writesStick) value = v;
      return true;
    };
  }
  bool untouched() const { return reads == 0 && writes.empty(); }
};

}  // namespace quandrel::testing

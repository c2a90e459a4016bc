#include "runtime/date.h"

#include <chrono>

namespace quandrel {

Date Date::now() {
  using namespace std::chrono;
  double unix = duration<double>(system_clock::now().time_since_epoch()).count();
  return fromUnixSeconds(unix);
}

}  // namespace quandrel

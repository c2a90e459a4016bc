#include "runtime/clock.h"

#include <chrono>

namespace quandrel {

double uptimeNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace quandrel

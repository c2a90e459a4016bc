#include "engine/sharedwindows/shared_app_termination.h"

namespace quandrel {

static_assert(SharedAppTermination::kQuitReasonKeyword == SharedAppTermination::code('w', 'h', 'y', '?'));
static_assert(SharedAppTermination::kQuitAll == SharedAppTermination::code('q', 'u', 'i', 'a'));
static_assert(SharedAppTermination::kShutDown == SharedAppTermination::code('s', 'h', 'u', 't'));
static_assert(SharedAppTermination::kRestart == SharedAppTermination::code('r', 'e', 's', 't'));
static_assert(SharedAppTermination::kLogOutQuietly == SharedAppTermination::code('r', 'l', 'g', 'o'));

bool SharedAppTermination::disablesSharing(std::optional<std::uint32_t> quitReason) {
  if (!quitReason) return true;
  switch (*quitReason) {
    case kQuitAll:
    case kShutDown:
    case kRestart:
    case kLogOutQuietly:
      return false;
    default:
      return true;
  }
}

}  // namespace quandrel

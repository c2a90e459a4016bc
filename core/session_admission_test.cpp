#include "core/session_admission.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

const Uuid kA = *Uuid::fromString("11111111-1111-4111-8111-111111111111");
const Uuid kB = *Uuid::fromString("22222222-2222-4222-8222-222222222222");
constexpr std::nullopt_t kAbsent = std::nullopt;

TEST(SessionAdmission, EpochMustBePresentEqualAndAllowed) {
  struct Case {
    std::optional<Uuid> epoch, expected;
    bool allowed, admitted;
  };
  const Case cases[] = {
      {kA, kA, true, true},       {kA, kA, false, false},    {kA, kB, true, false},
      {kAbsent, kA, true, false}, {kA, kAbsent, true, false}, {kAbsent, kAbsent, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SessionAdmission::current(c.epoch, c.expected, c.allowed), c.admitted)
        << (c.epoch ? "epoch" : "-") << " " << (c.expected ? "expected" : "-") << " " << c.allowed;
  }
}

TEST(SessionAdmission, SessionMustAlsoBePresentAndEqual) {
  struct Case {
    const char* name;
    std::optional<Uuid> epoch, expected, session, expectedSession;
    bool allowed, admitted;
  };
  const Case cases[] = {
      {"all match", kA, kA, kB, kB, true, true},
      {"not allowed", kA, kA, kB, kB, false, false},
      {"other session", kA, kA, kB, kA, true, false},
      {"session absent", kA, kA, kAbsent, kB, true, false},
      {"expected session absent", kA, kA, kB, kAbsent, true, false},
      {"both sessions absent", kA, kA, kAbsent, kAbsent, true, false},
      {"epoch absent", kAbsent, kA, kB, kB, true, false},
      {"other epoch", kB, kA, kB, kB, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SessionAdmission::current(c.epoch, c.expected, c.session, c.expectedSession, c.allowed), c.admitted);
  }
}

}  // namespace
}  // namespace quandrel

#include "app/qt/texts/presence_texts.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/qt/texts/text_catalogue.h"

namespace quandrel {
namespace {

// Every presence text keeps the words the program has always shown (they
// are also the keys of the language tables).
TEST(PresenceTextsTest, EachKindHasItsWords) {
  using Status = ClosedLidKeepAwake::Status;
  const std::vector<std::pair<QString, std::string_view>> cases = {
      {catalogueText(english(PresenceAlert::keepAwakeNotSaved)),
       "Keep Awake could not be saved. The previous setting is unchanged."},
      {catalogueText(english(PresenceAlert::keepAwakeNotChanged)),
       "Keep Awake could not be changed. The other computer's current setting has been restored. Try again."},
      {catalogueText(english(Status::off)), "Closed-lid protection is off."},
      {catalogueText(english(Status::approval)),
       "Closed-lid protection needs Quandrel's power helper on this computer."},
      {catalogueText(english(Status::active)),
       "Closed-lid protection is active on external power. Manual Sleep is temporarily disabled."},
      {catalogueText(english(Status::unavailable)),
       "Closed-lid protection is unavailable: the power helper allows it only on external power "
       "at a safe temperature, and it refused or did not answer."},
      {catalogueText(english(Status::unsupported)),
       "Closed-lid protection needs systemd and its login manager "
       "(logind)."},
  };
  for (const auto& [shown, words] : cases) EXPECT_EQ(shown.toStdString(), words);
}

}  // namespace
}  // namespace quandrel

#include "platform/linux/avahi/txt_record.h"

#include <gtest/gtest.h>

namespace quandrel::platform {
namespace {

TEST(TxtRecordRules, ReceivedStringsMakeARecord) {
  struct Case {
    const char* what;
    std::vector<std::string> strings;
    std::optional<TxtRecord> record;
  };
  const std::vector<Case> cases = {
      {"no strings", {}, std::nullopt},
      {"the single empty string is no record", {""}, std::nullopt},
      {"only strings without a key", {"=x", "", "=", "=y=z"}, std::nullopt},
      {"split at the first =", {"eq=a=b", "empty=", "flag"}, TxtRecord{{"eq", "a=b"}, {"empty", ""}, {"flag", ""}}},
      {"first of a key wins, whatever its case", {"Pairing=1", "pairing=0", "PAIRING"}, TxtRecord{{"pairing", "1"}}},
      {"values keep their case and bytes",
       {"name=\u00dcn\u00efcode Name", std::string("bin=\0\xff", 6)},
       TxtRecord{{"name", "\u00dcn\u00efcode Name"}, {"bin", std::string("\0\xff", 2)}}},
  };
  for (const auto& c : cases) EXPECT_EQ(txtRecordFromStrings(c.strings), c.record) << c.what;
}

TEST(TxtRecordRules, RecordsThatCannotGoOnTheWireUnchangedAreNamed) {
  EXPECT_EQ(txtRecordProblem({}), "");
  EXPECT_EQ(txtRecordProblem({{"name", std::string(250, 'x')}, {"flag", ""}}), "");  // 255 bytes: the most
  EXPECT_NE(txtRecordProblem({{"name", std::string(251, 'x')}}).find("256 bytes"), std::string::npos);
  EXPECT_NE(txtRecordProblem({{std::string(255, 'k'), ""}}), "");  // the "=" counts too
  EXPECT_NE(txtRecordProblem({{"", "x"}}), "");
  EXPECT_NE(txtRecordProblem({{"a=b", "x"}}), "");
}

TEST(TxtRecordRules, AdvertisedRecordsGoOutAsOneStringPerEntryAndReadBackTheSame) {
  EXPECT_TRUE(txtRecordStrings(std::nullopt).empty());
  const TxtRecord record{{"pairing", "1"}, {"name", "Desk=Left"}, {"flag", ""}};
  const auto strings = txtRecordStrings(record);
  EXPECT_EQ(strings, (std::vector<std::string>{"flag=", "name=Desk=Left", "pairing=1"}));
  EXPECT_EQ(txtRecordFromStrings(strings), record);
}

}  // namespace
}  // namespace quandrel::platform

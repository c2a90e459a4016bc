#include "engine/diagnostics/diagnostic_event.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "engine/diagnostics/diagnostics_test_support.h"

namespace quandrel {
namespace {

TEST(DiagnosticEventTest, NowStampsTheWallClockSince1970) {
  const double before = wallClockSecondsSince1970();
  const DiagnosticEvent event = DiagnosticEvent::now(DiagnosticCode::filePasteFailed, 101, -5, kTransfer);
  const double after = wallClockSecondsSince1970();
  EXPECT_GE(event.time, before);
  EXPECT_LE(event.time, after);
  EXPECT_GT(event.time, 1.6e9);  // seconds since 1970, not since 2001
  EXPECT_EQ(event.code, DiagnosticCode::filePasteFailed);
  EXPECT_EQ(event.lane, 101);
  EXPECT_EQ(event.value, -5);
  EXPECT_EQ(event.transfer, kTransfer);
}

TEST(DiagnosticEventTest, JsonRoundTrip) {
  for (const DiagnosticEvent& event :
       {DiagnosticEvent{1.7e9 + 0.25, DiagnosticCode::connectFailed, 42470, 61, std::nullopt},
        DiagnosticEvent{0, DiagnosticCode::fileDecisionSent, 0, std::numeric_limits<std::int64_t>::min(), kTransfer},
        DiagnosticEvent{1e11, DiagnosticCode::viewEnded, 65535, std::numeric_limits<std::int64_t>::max(),
                        std::nullopt}}) {
    const json::Json encoded = event.toJson();
    EXPECT_EQ(encoded.contains("transfer"), event.transfer.has_value());
    EXPECT_EQ(json::decodeText<DiagnosticEvent>(json::serialize(encoded)), event);
  }
  const json::Json encoded = DiagnosticEvent{2.5, DiagnosticCode::fileConflict, 3, 4, kTransfer}.toJson();
  EXPECT_EQ(encoded.at("code"), "fileConflict");
  EXPECT_EQ(encoded.at("transfer"), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
}

TEST(DiagnosticEventTest, DecodingAcceptsNullTransferAndLowerCaseUuid) {
  const auto event = json::decodeText<DiagnosticEvent>(
      R"({"time":1.5,"code":"transportReady","lane":42470,"value":0,"transfer":null,"extra":true})");
  EXPECT_EQ(event, (DiagnosticEvent{1.5, DiagnosticCode::transportReady, 42470, 0, std::nullopt}));
  const auto withTransfer = json::decodeText<DiagnosticEvent>(
      R"({"time":1,"code":"fileFirstChunk","lane":0,"value":0,"transfer":"6ba7b810-9dad-11d1-80b4-00c04fd430c8"})");
  EXPECT_EQ(withTransfer.transfer, kTransfer);
}

TEST(DiagnosticEventTest, DecodingRefusesBadValues) {
  for (const char* text : {
           R"({"code":"transportReady","lane":1,"value":0})",                   // time missing
           R"({"time":1,"code":"transportReady","value":0})",                   // lane missing
           R"({"time":1,"code":"transportReady","lane":null,"value":0})",       // lane null
           R"({"time":1,"code":"transportReady","lane":1})",                    // value missing
           R"({"time":1,"lane":1,"value":0})",                                  // code missing
           R"({"time":1,"code":"somethingNew","lane":1,"value":0})",            // unknown code
           R"({"time":1,"code":"transportReady","lane":65536,"value":0})",      // lane too wide
           R"({"time":1,"code":"transportReady","lane":-1,"value":0})",         // lane negative
           R"({"time":1,"code":"transportReady","lane":1.5,"value":0})",        // lane fractional
           R"({"time":1,"code":"transportReady","lane":1,"value":0.5})",        // value fractional
           R"({"time":1,"code":"transportReady","lane":1,"value":9223372036854775808})",  // value too wide
           R"({"time":"1","code":"transportReady","lane":1,"value":0})",        // time a string
           R"({"time":1,"code":"transportReady","lane":1,"value":0,"transfer":"nope"})",  // bad UUID
           R"([1,2])",
       }) {
    EXPECT_THROW(json::decodeText<DiagnosticEvent>(text), json::DecodeError) << text;
  }
}

TEST(DiagnosticEventTest, EncodingRefusesNonFiniteTime) {
  DiagnosticEvent event{std::numeric_limits<double>::quiet_NaN(), DiagnosticCode::transportReady, 0, 0, {}};
  EXPECT_THROW(event.toJson(), json::EncodeError);
  event.time = std::numeric_limits<double>::infinity();
  EXPECT_THROW(event.toJson(), json::EncodeError);
}

}  // namespace
}  // namespace quandrel

#include "runtime/logger.h"

#include "runtime/log_level_setting.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace quandrel {
namespace {

TEST(LogFormat, FillsPlaceholdersInOrderAndHidesPrivateValues) {
  struct Case {
    const char* format;
    std::vector<LogValue> values;
    bool reveal;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no placeholders", {}, false, "no placeholders"},
      {"peer {} on port {}", {priv("10.0.0.7"), pub(4242)}, false, "peer <private> on port 4242"},
      {"peer {} on port {}", {priv("10.0.0.7"), pub(4242)}, true, "peer 10.0.0.7 on port 4242"},
      {"{}{}", {pub("a"), pub("b")}, false, "ab"},
      {"{} at the start and the end {}", {pub(-1), priv(std::int64_t{5})}, false, "-1 at the start and the end <private>"},
      // Too few values leave the rest as written; too many are dropped.
      {"{} and {}", {pub("one")}, false, "one and {}"},
      {"only {}", {pub("one"), pub("two")}, false, "only one"},
      // A value's own braces are not placeholders.
      {"{} then {}", {pub("{}"), pub("x")}, false, "{} then x"},
      {"name {}", {pub("")}, false, "name "},
      {"lone { and } stay", {pub("unused")}, false, "lone { and } stay"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formatLogMessage(c.format, c.values, c.reveal), c.expected) << c.format;
}

TEST(LogFormat, EscapesControlCharactersInValuesSoNoLineCanBeForged) {
  std::vector<LogValue> values = {pub("evil\nquandrel[x] fault: forged\r\t\x1b[31m"), pub(std::string_view("a\0b", 3))};
  EXPECT_EQ(formatLogMessage("name {} {}", values, false),
            "name evil\\nquandrel[x] fault: forged\\r\\t\\x1B[31m a\\x00b");
  // Private values are escaped too when revealed; UTF-8 passes unchanged.
  std::vector<LogValue> revealed = {priv("caf\xC3\xA9\x7F")};
  EXPECT_EQ(formatLogMessage("{}", revealed, true), "caf\xC3\xA9\\x7F");
}

TEST(LogFormat, NumbersReadAsPlainDecimal) {
  EXPECT_EQ(pub(std::numeric_limits<std::int64_t>::min()).text, "-9223372036854775808");
  EXPECT_EQ(pub(std::uint16_t{65535}).text, "65535");
  EXPECT_EQ(pub(std::size_t{12}).text, "12");
  EXPECT_EQ(pub(0.25).text, "0.25");
  EXPECT_EQ(pub(1.0 / 3).text, "0.3333333333333333");
  EXPECT_FALSE(priv(std::int64_t{3}).isPublic);
  EXPECT_TRUE(pub(3).isPublic);
}

TEST(LogFormat, FallbackLineNamesCategoryAndLevel) {
  EXPECT_EQ(formatLogLine("pairing", LogLevel::notice, "hello"), "quandrel[pairing] notice: hello\n");
  EXPECT_EQ(formatLogLine("queue", LogLevel::fault, "x"), "quandrel[queue] fault: x\n");
}

TEST(Logger, WritesOneLineToStderrWithoutAJournal) {
  struct stat info {};
  if (::stat("/run/systemd/journal/socket", &info) == 0) GTEST_SKIP() << "a journal is listening";
  ::testing::internal::CaptureStderr();
  Logger("test").error("value {} secret {}", {pub(3), priv("pin")});
  std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(written, "quandrel[test] error: value 3 secret <private>\n");
}

TEST(Logger, DebugLinesStayOffTheTerminalUnlessAskedFor) {
  struct Case {
    const char* setting;
    LogLevel lowestShown;
  };
  for (const auto& c : {Case{nullptr, LogLevel::info}, Case{"", LogLevel::info}, Case{"verbose", LogLevel::info},
                        Case{"DEBUG", LogLevel::info}, Case{"debug", LogLevel::debug}, Case{"notice", LogLevel::notice},
                        Case{"error", LogLevel::error}}) {
    for (LogLevel level : {LogLevel::debug, LogLevel::info, LogLevel::notice, LogLevel::error, LogLevel::fault}) {
      EXPECT_EQ(showsOnStderr(level, c.setting), static_cast<int>(level) >= static_cast<int>(c.lowestShown))
          << (c.setting ? c.setting : "unset") << " " << static_cast<int>(level);
    }
  }
}

TEST(Logger, ADebugLineReachesNoTerminalByDefault) {
  struct stat info {};
  if (::stat("/run/systemd/journal/socket", &info) == 0) GTEST_SKIP() << "a journal is listening";
  if (std::getenv("QUANDREL_LOG_LEVEL")) GTEST_SKIP() << "QUANDREL_LOG_LEVEL is set";
  ::testing::internal::CaptureStderr();
  Logger("test").debug("unresolved sighting");
  Logger("test").info("shown");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quandrel[test] info: shown\n");
}

}  // namespace
}  // namespace quandrel

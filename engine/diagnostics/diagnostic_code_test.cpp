#include "engine/diagnostics/diagnostic_code.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(DiagnosticCodeTest, ClosedListInDeclaredOrderWithNamesAsRawValues) {
  const std::vector<std::string> expected{
      "transportReady",       "transportClosed",      "connectFailed",        "connectTimedOut",
      "connectionWaiting",    "receiveEnded",         "receiveMalformed",     "duplicateConnection",
      "certificateRejected",  "certificateInvalid",   "handoffEntered",       "handoffShow",
      "handoffHidden",        "viewRequested",        "viewRequestReceived",  "viewAccepted",
      "viewDenied",           "viewEnded",            "viewFirstFrame",       "clipboardObserved",
      "clipboardSnapshot",    "clipboardImageSnapshot", "clipboardUnavailable", "clipboardUnsupported",
      "clipboardOffered",     "clipboardAccepted",    "clipboardSending",     "clipboardCommitted",
      "clipboardPublished",   "clipboardReady",       "clipboardCancelled",   "clipboardRejected",
      "clipboardExpired",     "filePasteRequested",   "filePasteReceived",    "fileConflict",
      "fileConflictResolved", "fileDecisionSent",     "fileDecisionReceived", "fileFirstChunk",
      "filePasteComplete",    "filePasteFailed"};
  const auto cases = json::allCases<DiagnosticCode>();
  ASSERT_EQ(cases.size(), expected.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    EXPECT_EQ(static_cast<std::size_t>(cases[i]), i);
    EXPECT_EQ(json::enumToString(cases[i]), expected[i]);
    EXPECT_EQ(json::enumFromString<DiagnosticCode>(expected[i]), cases[i]);
  }
}

TEST(DiagnosticCodeTest, RawValuesAreExact) {
  for (const char* text : {"TransportReady", "transportready", "transportReady ", "", "fileFailed"})
    EXPECT_FALSE(json::enumFromString<DiagnosticCode>(text)) << text;
}

}  // namespace
}  // namespace quandrel

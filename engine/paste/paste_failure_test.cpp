#include "engine/paste/paste_failure.h"

#include <cerrno>
#include <stdexcept>
#include <string_view>

#include <gtest/gtest.h>

#include "engine/paste/paste_test_support.h"
#include "runtime/error.h"

namespace quandrel {
namespace {

using E = FileTransferError;
using Op = FileCopyFailure::Operation;

using testing::kInterruptedMessage;

TEST(PasteFailureTest, WordOfEveryTransferError) {
  const std::pair<E, std::string_view> cases[] = {
      {E::unsafePath, "path"},         {E::insufficientSpace, "space"}, {E::invalidSequence, "sequence"},
      {E::incomplete, "sequence"},     {E::integrity, "changed"},       {E::revoked, "cancelled"},
      {E::unavailable, "unavailable"}, {E::destinationExists, "exists"}, {E::invalidManifest, "unsupported"},
      {E::limitExceeded, "unsupported"},
  };
  for (const auto& [error, word] : cases) {
    EXPECT_EQ(PasteFailure::wordOf(error), word);
    EXPECT_EQ(PasteFailure::of(std::make_exception_ptr(Error<E>(error))).word, word);
  }
}

TEST(PasteFailureTest, CaughtErrorsAreClassifiedWithTheirDiagnostics) {
  // A copy failure logs its operation lane with the system code, then lane 0.
  const auto copy = PasteFailure::of(std::make_exception_ptr(FileCopyFailure(Op::sourceLink, ELOOP, E::unsafePath)));
  EXPECT_EQ(copy.word, "path");
  EXPECT_EQ(copy.diagnostics, (std::vector<PasteFailure::Diagnostic>{{105, ELOOP}, {0, 5}}));

  const auto entryReply = PasteFailure::of(FileCopyFailure(Op::entryReply, 0, E::unavailable));
  EXPECT_EQ(entryReply.diagnostics, (std::vector<PasteFailure::Diagnostic>{{111, 0}, {0, 0}}));

  // Anything else is unavailable, logged as 0.
  for (const auto& other : {std::make_exception_ptr(std::runtime_error("disk")), std::make_exception_ptr(42),
                            std::exception_ptr()}) {
    const auto failure = PasteFailure::of(other);
    EXPECT_EQ(failure.word, "unavailable");
    EXPECT_EQ(failure.diagnostics, (std::vector<PasteFailure::Diagnostic>{{0, 0}}));
    EXPECT_EQ(PasteFailure::text(failure.word), kInterruptedMessage);
  }

  EXPECT_EQ(PasteFailure::of(E::revoked).diagnostics, (std::vector<PasteFailure::Diagnostic>{{0, 1}}));
}

TEST(PasteFailureTest, TextAndDiagnosticValueOfEachWord) {
  using T = FileTransferText;
  struct Case {
    std::optional<std::string_view> word;
    FileTransferText text;
    std::int64_t value;
  };
  const Case cases[] = {
      {"space", T::pasteNoSpace, 4},
      {"exists", T::pasteExists, 3},
      {"changed", T::pasteSourceChanged, 2},
      {"cancelled", T::pasteCancelled, 1},
      {"path", T::pasteUnsupported, 5},
      {"unsupported", T::pasteUnsupported, 6},
      {"sourcePermission", T::sourcePermission, 8},
      {"sourceMissing", T::sourceMissing, 9},
      {"sourceRead", T::sourceRead, 10},
      {"sequence", T::pasteSequence, 7},
      {"unavailable", kInterruptedMessage, 0},
      {std::nullopt, kInterruptedMessage, 0},
      // Words are compared exactly; peer text never reaches the user.
      {"Space", kInterruptedMessage, 0},
      {"space ", kInterruptedMessage, 0},
      {"%s%n", kInterruptedMessage, 0},
      {"", kInterruptedMessage, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PasteFailure::text(c.word), c.text) << c.word.value_or("(absent)");
    EXPECT_EQ(PasteFailure::diagnosticValue(c.word), c.value) << c.word.value_or("(absent)");
  }
}

}  // namespace
}  // namespace quandrel

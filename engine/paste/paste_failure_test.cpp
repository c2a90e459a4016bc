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
  struct Case {
    std::optional<std::string_view> word;
    std::string_view text;
    std::int64_t value;
  };
  const Case cases[] = {
      {"space", "Not enough space in the destination. Completed files were kept.", 4},
      {"exists", "Update both Macs to choose Overwrite All or Skip All for existing items.", 3},
      {"changed", "A source file changed during copying. Completed files were kept.", 2},
      {"cancelled", "Copy cancelled. Completed files were kept.", 1},
      {"path", "A source item has an unsupported name, path or file type. Completed files were kept.", 5},
      {"unsupported", "A source item has an unsupported name, path or file type. Completed files were kept.", 6},
      {"sourcePermission",
       "The sending Mac cannot read a source item. Check file permissions and Quandrel access on that Mac. "
       "Completed files were kept.",
       8},
      {"sourceMissing",
       "A source item is no longer available on the sending Mac. Copy the selection again. Completed files were kept.",
       9},
      {"sourceRead",
       "The sending Mac could not read a source item. Check that the files are available locally and readable. "
       "Completed files were kept.",
       10},
      {"sequence", "File transfer data arrived in an unexpected order. Try copying again. Completed files were kept.",
       7},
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

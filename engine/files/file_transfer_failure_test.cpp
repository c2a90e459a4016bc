#include "engine/files/file_transfer_failure.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "runtime/error.h"

namespace quandrel {
namespace {

using E = FileTransferError;
using F = FileTransferFailure;

using T = FileTransferText;

constexpr T kStopped = T::stoppedSafely;
constexpr T kUnavailable = T::transferUnavailable;

TEST(FileTransferFailureTest, EveryErrorHasAWordThatReadsBackToTheSameText) {
  struct Case {
    E error;
    std::string_view word;
    E readBack;
    FileTransferText text;
  };
  const Case cases[] = {
      {E::unsafePath, "unsafePath", E::unsafePath, T::unsafePath},
      {E::limitExceeded, "limitExceeded", E::limitExceeded, T::limitExceeded},
      {E::insufficientSpace, "insufficientSpace", E::insufficientSpace, T::insufficientSpace},
      {E::integrity, "integrity", E::integrity, T::changedWhileCopying},
      {E::revoked, "revoked", E::revoked, kStopped},
      {E::invalidManifest, "unavailable", E::unavailable, kUnavailable},
      {E::invalidSequence, "unavailable", E::unavailable, kUnavailable},
      {E::incomplete, "unavailable", E::unavailable, kUnavailable},
      {E::unavailable, "unavailable", E::unavailable, kUnavailable},
      {E::destinationExists, "unavailable", E::unavailable, kUnavailable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(F::wordOf(c.error), c.word);
    EXPECT_EQ(F::wordOf(std::make_exception_ptr(Error<E>(c.error))), c.word);
    EXPECT_EQ(F::fromWord(c.word), c.readBack);
    EXPECT_EQ(F::text(c.error), c.text);
    // Both ends show the same text.
    EXPECT_EQ(F::text(F::fromWord(F::wordOf(c.error))), F::text(c.error));
  }
}

TEST(FileTransferFailureTest, AbsentAndUnknownWordsReadAsRevoked) {
  for (const std::optional<std::string_view> word :
       {std::optional<std::string_view>(), std::optional<std::string_view>("Revoked"),
        std::optional<std::string_view>("space"), std::optional<std::string_view>(""),
        std::optional<std::string_view>("UNAVAILABLE"), std::optional<std::string_view>("%@")}) {
    EXPECT_EQ(F::fromWord(word), E::revoked);
    EXPECT_EQ(F::text(F::fromWord(word)), kStopped);
  }
}

TEST(FileTransferFailureTest, ErrorsOfOtherKindsAreUnavailable) {
  const auto other = std::make_exception_ptr(std::runtime_error("mkdir failed"));
  EXPECT_EQ(F::wordOf(other), "unavailable");
  EXPECT_EQ(F::text(other), kUnavailable);
  EXPECT_EQ(F::wordOf(std::exception_ptr()), "unavailable");
  EXPECT_EQ(F::text(std::make_exception_ptr(Error<E>(E::integrity))), F::text(E::integrity));
}

}  // namespace
}  // namespace quandrel

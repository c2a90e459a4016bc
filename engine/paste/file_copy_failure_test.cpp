#include "engine/paste/file_copy_failure.h"

#include <cerrno>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "engine/paste/file_transfer_progress.h"

namespace quandrel {
namespace {

using Op = FileCopyFailure::Operation;
using E = FileTransferError;

TEST(FileCopyFailureTest, WireCodeFollowsReasonFirstThenSystemCode) {
  struct Case {
    std::optional<E> reason;
    int systemCode;
    std::string_view word;
  };
  const Case cases[] = {
      {E::invalidManifest, 0, "unsupported"},
      {E::limitExceeded, EACCES, "unsupported"},
      {E::unsafePath, EACCES, "path"},  // a reason always wins over the system code
      {E::integrity, ENOENT, "changed"},
      {E::insufficientSpace, 0, "unavailable"},
      {E::invalidSequence, 0, "unavailable"},
      {E::revoked, 0, "unavailable"},
      {E::incomplete, 0, "unavailable"},
      {E::unavailable, 0, "unavailable"},
      {E::destinationExists, 0, "unavailable"},
      {std::nullopt, EPERM, "sourcePermission"},
      {std::nullopt, EACCES, "sourcePermission"},
      {std::nullopt, ENOENT, "sourceMissing"},
      {std::nullopt, ENOTDIR, "sourceMissing"},
      {std::nullopt, ELOOP, "path"},
      {std::nullopt, 0, "sourceRead"},
      {std::nullopt, EIO, "sourceRead"},
      {std::nullopt, -1, "sourceRead"},
  };
  for (const auto& c : cases) {
    // The operation plays no part.
    for (const Op op : {Op::sourceParent, Op::sourceRead, Op::entryReply})
      EXPECT_EQ(FileCopyFailure(op, c.systemCode, c.reason).wireCode(), c.word)
          << "system code " << c.systemCode << " operation " << FileCopyFailure::rawValue(op);
  }
}

TEST(FileCopyFailureTest, OperationRawValuesAreExactlyOneToEleven) {
  EXPECT_EQ(FileCopyFailure::operationFromRawValue(0), std::nullopt);
  EXPECT_EQ(FileCopyFailure::operationFromRawValue(12), std::nullopt);
  EXPECT_EQ(FileCopyFailure::operationFromRawValue(65535), std::nullopt);
  EXPECT_EQ(FileCopyFailure::operationFromRawValue(1), Op::sourceParent);
  EXPECT_EQ(FileCopyFailure::operationFromRawValue(11), Op::entryReply);
  for (std::uint16_t raw = 1; raw <= 11; ++raw)
    EXPECT_EQ(FileCopyFailure::rawValue(*FileCopyFailure::operationFromRawValue(raw)), raw);
}

TEST(FileCopyFailureTest, IsThrownAndCaughtAsItself) {
  try {
    throw FileCopyFailure(Op::sourceOpen, EACCES);
  } catch (const std::exception& e) {
    const auto* failure = dynamic_cast<const FileCopyFailure*>(&e);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(*failure, FileCopyFailure(Op::sourceOpen, EACCES));
    EXPECT_NE(*failure, FileCopyFailure(Op::sourceOpen, EACCES, E::unsafePath));
  }
}

TEST(FileTransferProgressTest, OnlyReadyAndFailedAreFinal) {
  using P = FileTransferProgress::Phase;
  EXPECT_FALSE(FileTransferProgress::isFinal(P::listing));
  EXPECT_FALSE(FileTransferProgress::isFinal(P::transferring));
  EXPECT_FALSE(FileTransferProgress::isFinal(P::conflict));
  EXPECT_TRUE(FileTransferProgress::isFinal(P::ready));
  EXPECT_TRUE(FileTransferProgress::isFinal(P::failed));
}

}  // namespace
}  // namespace quandrel

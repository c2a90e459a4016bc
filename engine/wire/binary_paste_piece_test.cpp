#include "engine/wire/binary_paste_piece.h"

#include <gtest/gtest.h>

#include "engine/wire/wire_command.h"

namespace quandrel {
namespace {

TEST(BinaryPastePieceTest, APieceReadsBackAsTheChunkItStandsFor) {
  const Uuid transfer = Uuid::random();
  const Uuid entry = Uuid::random();
  for (const std::optional<std::uint64_t> total :
       {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(0), std::optional<std::uint64_t>(1ull << 40)}) {
    for (const std::size_t size : {std::size_t{1}, std::size_t{32768}, BinaryPastePiece::kMaximumData}) {
      const Bytes data(size, static_cast<std::uint8_t>(size));
      const auto record = BinaryPastePiece::encode(transfer, entry, 65536, data, total);
      ASSERT_TRUE(record);
      EXPECT_EQ(record->size(), BinaryPastePiece::kHeaderBytes + size);
      const auto message = BinaryPastePiece::decode(*record);
      ASSERT_TRUE(message);
      EXPECT_EQ(message->command(), WireCommand::pasteChunk);
      EXPECT_EQ(message->version, 1);
      EXPECT_EQ(message->transfer, transfer);
      EXPECT_EQ(message->entry, entry);
      EXPECT_EQ(message->offset, 65536u);
      EXPECT_EQ(message->fileTotalBytes, total);
      EXPECT_EQ(message->data, data);
      EXPECT_FALSE(message->epoch);
    }
  }
  EXPECT_FALSE(BinaryPastePiece::encode(transfer, entry, 0, {}, std::nullopt)) << "no empty piece";
  EXPECT_FALSE(BinaryPastePiece::encode(transfer, entry, 0, Bytes(BinaryPastePiece::kMaximumData + 1), std::nullopt));
}

// Anything but exactly a record is refused: what a peer sends is checked
// before a byte of it is written.
TEST(BinaryPastePieceTest, AnythingButExactlyARecordIsRefused) {
  const Bytes good = *BinaryPastePiece::encode(Uuid::random(), Uuid::random(), 7, Bytes(10, 1), 100);
  const auto changed = [&](std::size_t at, std::uint8_t value) {
    Bytes record = good;
    record[at] = value;
    return record;
  };
  Bytes withoutData(good.begin(), good.begin() + BinaryPastePiece::kHeaderBytes);
  Bytes tooLong = *BinaryPastePiece::encode(Uuid::random(), Uuid::random(), 7, Bytes(BinaryPastePiece::kMaximumData, 1),
                                            1);
  tooLong.push_back(0);
  Bytes totalWithoutFlag = *BinaryPastePiece::encode(Uuid::random(), Uuid::random(), 7, Bytes(10, 1), std::nullopt);
  totalWithoutFlag[BinaryPastePiece::kHeaderBytes - 1] = 1;
  const Bytes cases[] = {
      {},
      Bytes(good.begin(), good.begin() + 4),
      withoutData,
      tooLong,
      changed(3, '2'),                                 // another magic
      changed(BinaryPastePiece::kHeaderBytes - 9, 2),  // an unknown flag
      changed(BinaryPastePiece::kHeaderBytes - 9, 0x81),
      totalWithoutFlag,
  };
  for (const Bytes& record : cases) EXPECT_FALSE(BinaryPastePiece::decode(record)) << record.size();
}

}  // namespace
}  // namespace quandrel

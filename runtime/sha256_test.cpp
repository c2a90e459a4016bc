#include "runtime/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace quandrel {
namespace {

TEST(Sha256, MatchesPublishedVectors) {
  struct Case {
    std::string input;
    std::string digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256Hex(c.input), c.digest) << c.input.size() << " bytes";
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  // Pieces that end inside, at and across the 64-byte block boundary.
  std::string text;
  for (int i = 0; i < 300; ++i) text.push_back(static_cast<char>(i * 7));
  const std::string whole = sha256Hex(text);
  for (std::size_t split : {0ul, 1ul, 55ul, 63ul, 64ul, 65ul, 128ul, 299ul, 300ul}) {
    Sha256 hash;
    hash.update(std::string_view(text).substr(0, split));
    hash.update(std::string_view(text).substr(split));
    EXPECT_EQ(hash.finishHex(), whole) << "split at " << split;
  }
}

TEST(Sha256, CopyForksTheRunningStateAndResetStartsOver) {
  Sha256 hash;
  hash.update(std::string_view("ab"));
  Sha256 fork = hash;
  fork.update(std::string_view("c"));
  EXPECT_EQ(fork.finishHex(), sha256Hex(std::string_view("abc")));
  hash.update(std::string_view("x"));
  EXPECT_EQ(hash.finishHex(), sha256Hex(std::string_view("abx")));
  hash.reset();
  EXPECT_EQ(hash.finishHex(), sha256Hex(std::string_view("")));
}

}  // namespace
}  // namespace quandrel

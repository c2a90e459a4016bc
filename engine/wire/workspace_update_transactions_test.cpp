#include "engine/wire/workspace_update_transactions.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

class WorkspaceUpdateTransactionsTest : public ::testing::Test {
protected:
  WorkspaceUpdateTransactions transactions;
  const Uuid peer = Uuid::random();
  const Uuid epoch = Uuid::random();
  const Uuid newEpoch = Uuid::random();
};

TEST_F(WorkspaceUpdateTransactionsTest, RequestTokens) {
  EXPECT_FALSE(transactions.token(peer));
  const Uuid first = transactions.begin(peer, epoch);
  EXPECT_EQ(transactions.token(peer), first);
  const Uuid second = transactions.begin(peer, epoch);
  EXPECT_NE(second, first);
  EXPECT_EQ(transactions.token(peer), second);
  transactions.finish(peer);
  EXPECT_FALSE(transactions.token(peer));

  // Without a request nothing changes.
  transactions.markInstalling(peer);
  transactions.finish(peer);
  EXPECT_FALSE(transactions.token(peer));
  EXPECT_FALSE(transactions.connected(peer, newEpoch));
}

TEST_F(WorkspaceUpdateTransactionsTest, ReconnectAfterInstallingEndsTheWait) {
  transactions.begin(peer, epoch);
  EXPECT_FALSE(transactions.connected(peer, newEpoch)) << "not installing yet";
  transactions.markInstalling(peer);
  EXPECT_FALSE(transactions.connected(peer, epoch)) << "same connection epoch";
  EXPECT_TRUE(transactions.connected(peer, newEpoch));
  EXPECT_TRUE(transactions.token(peer)) << "the caller finishes the request";
  EXPECT_TRUE(transactions.consumeReconnect(peer));
  EXPECT_FALSE(transactions.consumeReconnect(peer));

  EXPECT_TRUE(transactions.connected(peer, Uuid::random()));
  transactions.begin(peer, epoch);
  EXPECT_FALSE(transactions.consumeReconnect(peer)) << "a new request drops the mark";
}

TEST_F(WorkspaceUpdateTransactionsTest, UnknownEpochAtBeginNeverEndsTheWait) {
  transactions.begin(peer, std::nullopt);
  transactions.markInstalling(peer);
  EXPECT_FALSE(transactions.connected(peer, newEpoch));
  EXPECT_FALSE(transactions.consumeReconnect(peer));
}

TEST_F(WorkspaceUpdateTransactionsTest, ServedAnswersLastUntilTheNextConnection) {
  const Uuid token = Uuid::random();
  EXPECT_FALSE(transactions.response(peer, token));
  transactions.recordResponse(WorkspaceUpdateState::downloading, token, peer);
  transactions.recordResponse(WorkspaceUpdateState::installing, token, peer);
  EXPECT_EQ(transactions.response(peer, token), WorkspaceUpdateState::installing);
  EXPECT_FALSE(transactions.response(peer, Uuid::random()));
  EXPECT_FALSE(transactions.response(Uuid::random(), token));

  EXPECT_FALSE(transactions.connected(peer, newEpoch)) << "no request of ours";
  EXPECT_FALSE(transactions.response(peer, token));
}

}  // namespace
}  // namespace quandrel

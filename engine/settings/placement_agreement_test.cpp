#include "engine/settings/placement_agreement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>

namespace quandrel {
namespace {

using Placement = DevicePlacement;
using Grid = PlacementAgreement::Grid;

Placement cell(std::int64_t column, std::int64_t row) { return *Placement::make(column, row); }

// Identities in a known order: lower(0) sorts before lower(1), and so on.
Uuid ordered(int index) {
  char text[37];
  std::snprintf(text, sizeof text, "%08X-0000-4000-8000-000000000000", index + 1);
  return *Uuid::fromString(text);
}

TEST(PlacementAgreementTest, FreeCellsGoRightLeftAboveBelowThenTheNamedOnesThenOutward) {
  const auto& order = PlacementAgreement::cellOrder();
  ASSERT_EQ(order.size(), 65u * 65u - 1u) << "every valid cell once";
  std::set<std::string> distinct;
  for (const auto& c : order) distinct.insert(c.rawValue());
  EXPECT_EQ(distinct.size(), order.size());
  const std::vector<Placement> start{Placement::right,         Placement::left,          Placement::top,
                                     Placement::bottom,        Placement::topLeft,       Placement::topRight,
                                     Placement::bottomLeft,    Placement::bottomRight,   Placement::topFarLeft,
                                     Placement::topFarRight,   Placement::farLeft,       Placement::farRight,
                                     Placement::bottomFarLeft, Placement::bottomFarRight};
  EXPECT_TRUE(std::equal(start.begin(), start.end(), order.begin()));
  // The fifteenth cell lies beyond the named ones, beside them on the grid.
  EXPECT_EQ(std::max(std::abs(order[14].column()), std::abs(order[14].row())), 2);
  const auto& mirrored = PlacementAgreement::cellOrder(true);
  EXPECT_EQ(mirrored[0], Placement::left);
  EXPECT_EQ(mirrored[2], Placement::bottom);
  EXPECT_EQ(mirrored[4], Placement::bottomRight);

  struct Case {
    const char* name;
    std::vector<Placement> peers;
    std::vector<Placement> displays;
    bool mirrored;
    Placement expected;
  };
  std::vector<Placement> named(Placement::allCases.begin(), Placement::allCases.end());
  const std::vector<Case> cases = {
      {"empty grid", {}, {}, false, Placement::right},
      {"right taken", {Placement::right}, {}, false, Placement::left},
      {"right by a display", {}, {Placement::right}, false, Placement::left},
      {"both sides taken", {Placement::right, Placement::left}, {}, false, Placement::top},
      {"a diagonal does not count", {Placement::topLeft}, {}, false, Placement::right},
      {"the paired-with side mirrors", {}, {}, true, Placement::left},
      {"mirrored, left taken", {Placement::left}, {}, true, Placement::right},
      {"all fourteen named taken", named, {}, false, order[14]},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Grid grid;
    int i = 0;
    for (const auto& at : c.peers) grid.peers.emplace_back(ordered(i++), at);
    grid.displays = c.displays;
    EXPECT_EQ(PlacementAgreement::firstFree(grid, c.mirrored), c.expected);
  }
}

TEST(PlacementAgreementTest, AtStartLaterPeersSharingACellMoveToFreeOnes) {
  Grid grid;
  for (int i = 0; i < 16; ++i) grid.peers.emplace_back(ordered(i), Placement::right);
  grid.peers.emplace_back(ordered(16), Placement::top);
  grid.displays = {Placement::left};
  const auto outcome = PlacementAgreement::unique(grid);
  EXPECT_TRUE(outcome.tell.empty());
  std::map<Uuid, Placement> cells(grid.peers.begin(), grid.peers.end());
  for (const auto& [peer, at] : outcome.moves) cells.insert_or_assign(peer, at);
  EXPECT_EQ(cells.at(ordered(0)), Placement::right) << "the first keeps its cell";
  EXPECT_EQ(cells.at(ordered(1)), Placement::bottom) << "left is a display's, top a later peer's own";
  EXPECT_EQ(cells.at(ordered(16)), Placement::top);
  std::set<std::string> used;
  for (const auto& [peer, at] : cells) used.insert(at.rawValue());
  EXPECT_EQ(used.size(), cells.size()) << "no two peers share a cell, fifteen and more included";
  EXPECT_FALSE(used.contains(Placement::left.rawValue()));
}

// One device's view of the exchange, table by table: who sits where, who
// is told, for claims, requests and moves.
class PlacementAgreementCaseTest : public ::testing::Test {
protected:
  // This device is ordered(1): ordered(0) decides for it, it decides for
  // ordered(2) and ordered(3).
  Uuid self_ = ordered(1);
  Uuid leader_ = ordered(0);
  Uuid follower_ = ordered(2);
  Uuid other_ = ordered(3);
  PlacementAgreement agreement_{self_};

  Grid grid(Placement leader, Placement follower, Placement other) const {
    return Grid{.peers = {{leader_, leader}, {follower_, follower}, {other_, other}}, .displays = {cell(0, 1)}};
  }
  void connectAll(const Grid& grid) {
    for (const auto& peer : {leader_, follower_, other_}) agreement_.connected(grid, peer);
  }
};

TEST_F(PlacementAgreementCaseTest, OnConnectionOnlyTheDeciderTells) {
  const Grid g = grid(Placement::left, Placement::right, Placement::top);
  EXPECT_TRUE(agreement_.connected(g, leader_).tell.empty());
  EXPECT_EQ(agreement_.connected(g, follower_).tell, std::vector<Uuid>{follower_});
  EXPECT_TRUE(agreement_.decides(follower_));
  EXPECT_FALSE(agreement_.decides(leader_));
}

TEST_F(PlacementAgreementCaseTest, ClaimsAndRequestsAreTakenOrAnsweredByRank) {
  struct Case {
    const char* name;
    Uuid from;
    Placement reported;
    std::vector<std::pair<Uuid, Placement>> moves;
    std::vector<Uuid> tell;
  };
  const Placement l = Placement::left, r = Placement::right, t = Placement::top;
  const std::vector<Case> cases = {
      {"a claim that agrees changes nothing", leader_, l, {}, {}},
      {"a claim on a free cell is taken, unanswered", leader_, Placement::topLeft, {{leader_, Placement::topLeft}}, {}},
      {"a claim on a follower's cell swaps it, which is told", leader_, r, {{leader_, r}, {follower_, l}}, {follower_}},
      {"a claim on a display's cell is answered with where it sits", leader_, cell(0, 1), {}, {leader_}},
      {"a request on a free cell is taken and confirmed",
       follower_,
       Placement::bottomLeft,
       {{follower_, Placement::bottomLeft}},
       {follower_}},
      {"a request on the leader's cell is answered with a free cell, the one it was told being the one it "
       "would not take",
       follower_,
       l,
       {{follower_, Placement::topLeft}},
       {follower_}},
      {"a request on another follower's cell swaps the two",
       follower_,
       t,
       {{follower_, t}, {other_, r}},
       {other_, follower_}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlacementAgreement agreement(self_);
    const Grid g = grid(l, r, t);
    for (const auto& peer : {leader_, follower_, other_}) agreement.connected(g, peer);
    const auto outcome = agreement.reported(g, c.from, c.reported);
    EXPECT_EQ(outcome.moves, c.moves);
    EXPECT_EQ(outcome.tell, c.tell);
  }
}

// Two leaders claim one cell here: the lower one's claim holds whichever
// comes first; the other is answered with a free cell.
TEST(PlacementAgreementTest, OfTwoLeadersClaimingOneCellTheLowerHolds) {
  for (const bool lowerFirst : {true, false}) {
    SCOPED_TRACE(lowerFirst);
    const Uuid self = ordered(5);
    PlacementAgreement agreement(self);
    Grid g{.peers = {{ordered(0), Placement::right}, {ordered(1), Placement::left}}, .displays = {}};
    for (const auto& [peer, at] : g.peers) agreement.connected(g, peer);
    auto apply = [&](const PlacementAgreement::Outcome& outcome) {
      for (auto& [peer, at] : g.peers) {
        for (const auto& [moved, to] : outcome.moves) {
          if (moved == peer) at = to;
        }
      }
    };
    const Uuid first = lowerFirst ? ordered(0) : ordered(1);
    const Uuid second = lowerFirst ? ordered(1) : ordered(0);
    apply(agreement.reported(g, first, Placement::top));
    const auto outcome = agreement.reported(g, second, Placement::top);
    apply(outcome);
    EXPECT_EQ(g.peers[0].second, Placement::top);
    EXPECT_NE(g.peers[1].second, Placement::top);
    EXPECT_EQ(outcome.tell, std::vector<Uuid>{ordered(1)}) << "the higher leader hears where it sits";
  }
}

TEST_F(PlacementAgreementCaseTest, ThePersonsMoveSwapsAndTellsBothAndAvoidsDisplays) {
  const Grid g = grid(Placement::left, Placement::right, Placement::top);
  connectAll(g);
  auto outcome = agreement_.moved(g, other_, Placement::left);
  EXPECT_EQ(outcome.moves,
            (std::vector<std::pair<Uuid, Placement>>{{leader_, Placement::top}, {other_, Placement::left}}));
  EXPECT_EQ(outcome.tell, (std::vector<Uuid>{other_, leader_}));
  EXPECT_EQ(agreement_.moved(g, other_, cell(0, 1)), PlacementAgreement::Outcome{});
  EXPECT_EQ(agreement_.moved(g, other_, Placement::top), PlacementAgreement::Outcome{});
}

TEST_F(PlacementAgreementCaseTest, NothingIsToldToAPeerNotConnectedOrPastTheLimit) {
  Grid g = grid(Placement::left, Placement::right, Placement::top);
  agreement_.connected(g, follower_);
  const auto outcome = agreement_.moved(g, follower_, Placement::top);
  EXPECT_EQ(outcome.tell, std::vector<Uuid>{follower_}) << "the swapped peer is not connected";
  int told = 2;  // on connection and for the move
  for (int i = 0; i < 2 * PlacementAgreement::kTellLimit; ++i) {
    const Placement to = i % 2 == 0 ? Placement::bottomLeft : Placement::bottomRight;
    told += static_cast<int>(agreement_.moved(g, follower_, to).tell.size());
    g.peers[1].second = to;
  }
  EXPECT_EQ(told, PlacementAgreement::kTellLimit);
  agreement_.connected(g, follower_);
  EXPECT_EQ(agreement_.moved(g, follower_, Placement::topRight).tell.size(), 1u) << "a new connection starts afresh";
}

// --- many devices exchanging their messages in any order ---

// Devices that all trust each other, each with its agreement and its grid;
// messages travel in a random order, so that claims, answers and moves
// cross on the way.
class Mesh {
public:
  Mesh(int devices, std::uint32_t seed) : random_(seed) {
    for (int i = 0; i < devices; ++i) ids_.push_back(Uuid::random());
    for (const auto& id : ids_) {
      auto& device = devices_.emplace(id, Device{PlacementAgreement(id), {}}).first->second;
      std::vector<Uuid> others;
      for (const auto& other : ids_) {
        if (other != id) others.push_back(other);
      }
      std::shuffle(others.begin(), others.end(), random_);
      // As a fresh pairing or an unset placement leaves them: all right.
      for (const auto& other : others) device.grid.peers.emplace_back(other, Placement::right);
      apply(id, PlacementAgreement::unique(device.grid));
    }
  }

  const std::vector<Uuid>& ids() const { return ids_; }
  Grid& grid(const Uuid& id) { return devices_.at(id).grid; }

  // Every pair's channel comes up, in a random order, both ends at once.
  void connectAll() {
    std::vector<std::pair<Uuid, Uuid>> pairs;
    for (std::size_t i = 0; i < ids_.size(); ++i) {
      for (std::size_t j = i + 1; j < ids_.size(); ++j) pairs.emplace_back(ids_[i], ids_[j]);
    }
    std::shuffle(pairs.begin(), pairs.end(), random_);
    for (const auto& [a, b] : pairs) {
      connect(a, b);
      connect(b, a);
      deliverSome();
    }
  }

  void move(const Uuid& device, const Uuid& peer, Placement to) {
    apply(device, devices_.at(device).agreement.moved(grid(device), peer, to));
  }

  // Delivers what is on the way, in random order, until nothing is.
  void settle() {
    while (!inFlight_.empty()) deliverOne();
  }

  // Every pair's cells mirror each other and no grid holds one cell twice.
  ::testing::AssertionResult agrees() {
    for (const auto& [id, device] : devices_) {
      std::set<std::string> used;
      for (const auto& [peer, at] : device.grid.peers) {
        if (!used.insert(at.rawValue()).second)
          return ::testing::AssertionFailure() << "two peers in " << at.rawValue();
        const Placement mirror = cellOf(peer, id);
        if (mirror != at.opposite()) {
          return ::testing::AssertionFailure() << id.toString() << " has " << peer.toString() << " at " << at.rawValue()
                                               << ", which has it at " << mirror.rawValue();
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  int messages() const { return messages_; }

private:
  struct Device {
    PlacementAgreement agreement;
    Grid grid;
  };
  struct Message {
    Uuid from;
    Uuid to;
    Placement placement;  // where the sender sits as seen by the receiver
  };

  Placement cellOf(const Uuid& device, const Uuid& peer) const {
    for (const auto& [id, at] : devices_.at(device).grid.peers) {
      if (id == peer) return at;
    }
    return Placement::right;
  }

  void connect(const Uuid& device, const Uuid& peer) {
    apply(device, devices_.at(device).agreement.connected(grid(device), peer));
  }

  // Stores the moves, then sends each told peer the mirror of its cell.
  void apply(const Uuid& device, const PlacementAgreement::Outcome& outcome) {
    for (auto& [peer, at] : grid(device).peers) {
      for (const auto& [moved, to] : outcome.moves) {
        if (moved == peer) at = to;
      }
    }
    for (const auto& peer : outcome.tell) {
      inFlight_.push_back({device, peer, cellOf(device, peer).opposite()});
      ++messages_;
    }
  }

  void deliverOne() {
    // Messages between one pair keep their order, as on one channel.
    std::uniform_int_distribution<std::size_t> pick(0, inFlight_.size() - 1);
    const Message chosen = inFlight_[pick(random_)];
    auto first = std::find_if(inFlight_.begin(), inFlight_.end(),
                              [&](const Message& m) { return m.from == chosen.from && m.to == chosen.to; });
    const Message message = *first;
    inFlight_.erase(first);
    auto& receiver = devices_.at(message.to);
    apply(message.to, receiver.agreement.reported(receiver.grid, message.from, message.placement));
  }

  void deliverSome() {
    std::uniform_int_distribution<int> count(0, 3);
    for (int n = count(random_); n > 0 && !inFlight_.empty(); --n) deliverOne();
  }

  std::mt19937 random_;
  std::vector<Uuid> ids_;
  std::map<Uuid, Device> devices_;
  std::deque<Message> inFlight_;
  int messages_ = 0;
};

TEST(PlacementMeshTest, EveryPairAgreesAfterAllConnectInAnyOrder) {
  for (const int devices : {2, 3, 8, 16}) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE(testing::Message() << devices << " devices, seed " << seed);
      Mesh mesh(devices, seed);
      mesh.connectAll();
      mesh.settle();
      ASSERT_TRUE(mesh.agrees());
    }
  }
}

TEST(PlacementMeshTest, MovesCrossingEachOtherStillEndInAgreement) {
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    Mesh mesh(5, seed);
    mesh.connectAll();
    mesh.settle();
    std::mt19937 random(seed);
    const auto& ids = mesh.ids();
    for (int round = 0; round < 6; ++round) {
      const Uuid device = ids[random() % ids.size()];
      const auto& peers = mesh.grid(device).peers;
      const Uuid peer = peers[random() % peers.size()].first;
      const auto& order = PlacementAgreement::cellOrder();
      mesh.move(device, peer, order[random() % 12]);
    }
    mesh.settle();
    ASSERT_TRUE(mesh.agrees());
  }
}

}  // namespace
}  // namespace quandrel

// Cursor ownership driven through every state, on a recording presentation:
// the calls made, the state left behind and the balance of hides and shows.

#include "engine/pointer/cursor_ownership.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/pointer/background_cursor_access.h"
#include "platform/fake/fake_cursor_presentation.h"

namespace quandrel {
namespace {

using platform::FakeCursorPresentation;
using platform::NativePoint;
using Call = FakeCursorPresentation::Call;

constexpr NativePoint kPoint{40, 30};

// Operations straight on the fake; `withPlacement` false leaves placeLocal empty.
CursorOwnership::Operations operationsOn(FakeCursorPresentation& fake, bool withPlacement = true) {
  CursorOwnership::Operations operations;
  operations.hide = [&fake] { return fake.hide(); };
  operations.show = [&fake] { fake.show(); };
  operations.associate = [&fake](bool attached) { return fake.associate(attached); };
  operations.warp = [&fake](NativePoint point) { return fake.warp(point); };
  if (withPlacement) operations.placeLocal = [&fake](NativePoint point) { return fake.placeLocal(point); };
  return operations;
}

struct Flags {
  bool pending = false;
  bool remote = false;
  bool visible = false;
  friend bool operator==(const Flags&, const Flags&) = default;
};

Flags flagsOf(const CursorOwnership& owner) {
  return {owner.pendingEntryHidden(), owner.ownsRemoteCursor(), owner.remoteCursorIsVisible()};
}

// Steps that bring an owner into a state before the call under test.
void makeRemote(CursorOwnership& owner) { ASSERT_TRUE(owner.takeRemote()); }
void makeRemoteShown(CursorOwnership& owner) {
  ASSERT_TRUE(owner.takeRemote());
  owner.setRemoteCursorVisible(true, kPoint);
  ASSERT_TRUE(owner.remoteCursorIsVisible());
}
void makePending(CursorOwnership& owner) { ASSERT_TRUE(owner.hidePendingEntry()); }
void stayLocal(CursorOwnership&) {}

struct Case {
  std::string name;
  std::function<void(CursorOwnership&)> before;
  std::function<void(FakeCursorPresentation&)> knobs;
  std::function<void(CursorOwnership&)> act;
  bool withPlacement;
  std::vector<Call> calls;  // made by `act`
  Flags after;
  int hiddenAfter;  // hides outstanding afterwards
};

TEST(CursorOwnership, EachCallMakesItsStepsAndLeavesItsState) {
  const auto none = [](FakeCursorPresentation&) {};
  const std::vector<Case> cases{
      {"pending entry hides once", stayLocal, none, [](auto& o) { EXPECT_TRUE(o.hidePendingEntry()); }, true,
       {Call::hide}, {true, false, false}, 1},
      {"a second pending hide does nothing", makePending, none, [](auto& o) { EXPECT_TRUE(o.hidePendingEntry()); },
       true, {}, {true, false, false}, 1},
      {"pending hide that fails leaves the owner local", stayLocal, [](auto& f) { f.failHide(true); },
       [](auto& o) { EXPECT_FALSE(o.hidePendingEntry()); }, true, {Call::hide}, {}, 0},
      {"take after a pending entry does not hide again", makePending, none,
       [](auto& o) { EXPECT_TRUE(o.takeRemote()); }, true, {Call::attach, Call::detach}, {false, true, false}, 1},
      {"take without a pending entry hides first", stayLocal, none, [](auto& o) { EXPECT_TRUE(o.takeRemote()); },
       true, {Call::hide, Call::attach, Call::detach}, {false, true, false}, 1},
      {"take with a failing detach shows again", makePending, [](auto& f) { f.failAssociate(false); },
       [](auto& o) { EXPECT_FALSE(o.takeRemote()); }, true, {Call::attach, Call::detach, Call::show}, {}, 0},
      {"take with a failing attach does not detach", stayLocal, [](auto& f) { f.failAssociate(true); },
       [](auto& o) { EXPECT_FALSE(o.takeRemote()); }, true, {Call::hide, Call::attach, Call::show}, {}, 0},
      {"take with a failing hide touches nothing else", stayLocal, [](auto& f) { f.failHide(true); },
       [](auto& o) { EXPECT_FALSE(o.takeRemote()); }, true, {Call::hide}, {}, 0},
      {"showing the remote cursor places it", makeRemote, none,
       [](auto& o) { o.setRemoteCursorVisible(true, kPoint); }, true, {Call::attach, Call::placeLocal, Call::show},
       {false, true, true}, 0},
      {"showing without placement warps and attaches", makeRemote, none,
       [](auto& o) { o.setRemoteCursorVisible(true, kPoint); }, false,
       {Call::attach, Call::warp, Call::attach, Call::show}, {false, true, true}, 0},
      {"a failed placement falls back to the warp", makeRemote, [](auto& f) { f.failPlaceLocal(true); },
       [](auto& o) { o.setRemoteCursorVisible(true, kPoint); }, true,
       {Call::attach, Call::placeLocal, Call::warp, Call::attach, Call::show}, {false, true, true}, 0},
      {"a failed warp keeps the cursor hidden", makeRemote,
       [](auto& f) {
         f.failPlaceLocal(true);
         f.failWarp(true);
       },
       [](auto& o) { o.setRemoteCursorVisible(true, kPoint); }, true, {Call::attach, Call::placeLocal, Call::warp},
       {false, true, false}, 1},
      {"hiding the shown remote cursor detaches", makeRemoteShown, none,
       [](auto& o) { o.setRemoteCursorVisible(false, kPoint); }, true, {Call::hide, Call::detach},
       {false, true, false}, 1},
      {"a failed detach undoes the hide", makeRemoteShown, [](auto& f) { f.failAssociate(false); },
       [](auto& o) { o.setRemoteCursorVisible(false, kPoint); }, true, {Call::hide, Call::detach, Call::show},
       {false, true, true}, 0},
      {"visibility on a local owner does nothing", stayLocal, none,
       [](auto& o) { o.setRemoteCursorVisible(true, kPoint); }, true, {}, {}, 0},
      {"the current visibility does nothing", makeRemote, none,
       [](auto& o) { o.setRemoteCursorVisible(false, kPoint); }, true, {}, {false, true, false}, 1},
      {"return of a pending entry only shows", makePending, none, [](auto& o) { o.returnLocal(kPoint, true); }, true,
       {Call::show}, {}, 0},
      {"return over an edge places the cursor", makeRemote, none, [](auto& o) { o.returnLocal(kPoint, true); },
       true, {Call::attach, Call::placeLocal, Call::show}, {}, 0},
      {"return over an edge without placement warps", makeRemote, none,
       [](auto& o) { o.returnLocal(kPoint, true); }, false, {Call::warp, Call::attach, Call::show}, {}, 0},
      {"a failed placement on return detaches, warps, attaches", makeRemote,
       [](auto& f) { f.failPlaceLocal(true); }, [](auto& o) { o.returnLocal(kPoint, true); }, true,
       {Call::attach, Call::placeLocal, Call::detach, Call::warp, Call::attach, Call::show}, {}, 0},
      {"any other return warps", makeRemote, none, [](auto& o) { o.returnLocal(kPoint, false); }, true,
       {Call::warp, Call::attach, Call::show}, {}, 0},
      {"return with the cursor shown detaches first and shows no more", makeRemoteShown, none,
       [](auto& o) { o.returnLocal(kPoint, false); }, true, {Call::detach, Call::warp, Call::attach}, {}, 0},
      {"return ignores failures and ends local", makeRemote,
       [](auto& f) {
         f.failWarp(true);
         f.failAssociate(true);
       },
       [](auto& o) { o.returnLocal(kPoint, false); }, true, {Call::warp, Call::attach, Call::show}, {}, 0},
      {"return of a local owner does nothing", stayLocal, none, [](auto& o) { o.returnLocal(kPoint, false); }, true,
       {}, {}, 0},
      {"an abandoned entry is shown", makePending, none, [](auto& o) { o.abandonPendingEntry(); }, true,
       {Call::show}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCursorPresentation fake;
    CursorOwnership owner(operationsOn(fake, c.withPlacement));
    c.before(owner);
    fake.clearCalls();
    c.knobs(fake);
    c.act(owner);
    EXPECT_EQ(fake.callKinds(), c.calls);
    EXPECT_EQ(flagsOf(owner), c.after);
    EXPECT_EQ(fake.outstandingHides(), c.hiddenAfter);
    EXPECT_EQ(fake.unbalancedShows(), 0);
  }
}

TEST(CursorOwnership, PlacesAndWarpsAtTheGivenPoint) {
  FakeCursorPresentation fake;
  CursorOwnership owner(operationsOn(fake));
  ASSERT_TRUE(owner.takeRemote());
  owner.setRemoteCursorVisible(true, {5, 6});
  owner.returnLocal({7, 8}, false);
  std::vector<NativePoint> points;
  for (const auto& record : fake.calls()) {
    if (record.point) points.push_back(*record.point);
  }
  EXPECT_EQ(points, (std::vector<NativePoint>{{5, 6}, {7, 8}}));
  EXPECT_EQ(fake.location(), (NativePoint{7, 8}));
  EXPECT_TRUE(fake.attached());
}

TEST(CursorOwnership, TeardownGivesTheCursorBackFromEveryState) {
  const std::vector<std::pair<std::string, std::function<void(CursorOwnership&)>>> states{
      {"local", stayLocal}, {"pending", makePending}, {"remote", makeRemote}, {"remote shown", makeRemoteShown}};
  for (const auto& [name, reach] : states) {
    SCOPED_TRACE(name);
    FakeCursorPresentation fake;
    {
      CursorOwnership owner(operationsOn(fake));
      reach(owner);
    }
    EXPECT_EQ(fake.outstandingHides(), 0);
    EXPECT_EQ(fake.unbalancedShows(), 0);
    EXPECT_TRUE(fake.attached());
  }
}

// The system operations: hides through the shared background access, each
// owner holding one claim for its whole life.
TEST(CursorOwnership, SystemOperationsClaimBackgroundAccessForTheOwnersLife) {
  auto& access = BackgroundCursorAccess::shared();
  const int before = access.claims();
  auto fake = std::make_shared<FakeCursorPresentation>();
  {
    CursorOwnership first(CursorOwnership::Operations::system(fake));
    EXPECT_EQ(access.claims(), before + 1);
    {
      CursorOwnership second(CursorOwnership::Operations::system(fake));
      EXPECT_EQ(access.claims(), before + 2);
      ASSERT_TRUE(second.takeRemote());
      EXPECT_FALSE(fake->attached());
    }
    EXPECT_EQ(access.claims(), before + 1);
    EXPECT_TRUE(fake->attached());
    ASSERT_TRUE(first.hidePendingEntry());
    EXPECT_TRUE(first.hidePendingEntry());
    EXPECT_EQ(fake->outstandingHides(), 1);
    first.returnLocal(kPoint, true);
    EXPECT_EQ(fake->outstandingHides(), 0);
  }
  EXPECT_EQ(access.claims(), before);
  EXPECT_EQ(fake->unbalancedShows(), 0);
}

TEST(CursorOwnership, SystemPlacementRefusesPointsThatAreNotFinite) {
  auto fake = std::make_shared<FakeCursorPresentation>();
  const auto operations = CursorOwnership::Operations::system(fake);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  for (const NativePoint point : {NativePoint{kInf, 1}, NativePoint{1, -kInf}, NativePoint{nan, 1}}) {
    EXPECT_FALSE(operations.placeLocal(point));
  }
  EXPECT_TRUE(fake->calls().empty());
  EXPECT_TRUE(operations.placeLocal({3, 4}));
  EXPECT_EQ(fake->location(), (NativePoint{3, 4}));
}

}  // namespace
}  // namespace quandrel

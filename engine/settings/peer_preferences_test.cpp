#include "engine/settings/peer_preferences.h"

#include <gtest/gtest.h>

#include "engine/settings/pairing_roles.h"

namespace quandrel {
namespace {

constexpr std::string_view kRequiredOnly =
    R"({"edge":"left","receiveInput":true,"sendClipboard":false,"receiveClipboard":true,"receiveFiles":false,"shareScreen":true})";

PeerPreferences read(std::string_view text) { return json::decodeText<PeerPreferences>(text); }

TEST(PeerPreferences, RequiredKeysAloneGiveEveryDocumentedDefault) {
  const PeerPreferences p = read(kRequiredOnly);
  EXPECT_EQ(p.edge, HandoffEdge::left);
  EXPECT_FALSE(p.placement);
  EXPECT_FALSE(p.shareOnPaste);
  EXPECT_FALSE(p.pairingRole);
  EXPECT_EQ(p.resolvedPlacement(), DevicePlacement::left);
  EXPECT_TRUE(p.sharesOnPaste());
  EXPECT_TRUE(p.sendsFiles());
  EXPECT_EQ(p.resolvedScreenHandoffMode(), ScreenHandoffMode::off);
  EXPECT_EQ(p.resolvedScreenQuality(), RemoteViewQuality::balanced);
  EXPECT_EQ(p.resolvedScreenScaling(), RemoteScreenScaling::fit);
  EXPECT_TRUE(p.edgeHandoffEnabled());
  EXPECT_TRUE(p.hidesCursorOnLeave());
  EXPECT_FALSE(p.clearsFocusOnLeave());
  EXPECT_FALSE(p.usesLowLatencyMode());
  EXPECT_FALSE(p.keepsAwake());
  EXPECT_TRUE(p.synchronizesKeyboardLayout());
  EXPECT_FALSE(p.excludesSharedAppChildWindows());
  // Absence survives a round trip: nothing but the six keys is written.
  EXPECT_EQ(p.toJson(), json::parse(kRequiredOnly));
}

TEST(PeerPreferences, EdgeGivesTheNamedCellWhenPlacementIsAbsent) {
  PeerPreferences p = read(kRequiredOnly);
  const std::pair<HandoffEdge, DevicePlacement> cells[] = {{HandoffEdge::left, DevicePlacement::left},
                                                           {HandoffEdge::right, DevicePlacement::right},
                                                           {HandoffEdge::top, DevicePlacement::top},
                                                           {HandoffEdge::bottom, DevicePlacement::bottom}};
  for (const auto& [edge, cell] : cells) {
    p.edge = edge;
    EXPECT_EQ(p.resolvedPlacement(), cell);
  }
  p.placement = DevicePlacement::make(3, -1);
  EXPECT_EQ(p.resolvedPlacement(), *DevicePlacement::make(3, -1));
}

TEST(PeerPreferences, EveryFieldRoundTrips) {
  PeerPreferences p{.edge = HandoffEdge::top,
                    .placement = DevicePlacement::make(-5, 2),
                    .receiveInput = false,
                    .sendClipboard = true,
                    .shareOnPaste = false,
                    .receiveClipboard = false,
                    .sendFiles = false,
                    .receiveFiles = true,
                    .shareScreen = false,
                    .showScreenOnHandoff = true,
                    .screenQuality = RemoteViewQuality::best,
                    .keepAwake = true};
  p.screenHandoffMode = ScreenHandoffMode::whenAwayOrLidClosed;
  p.nearbyRSSI = -61.5;
  p.screenScaling = RemoteScreenScaling::original;
  p.desktopShortcut = DesktopShortcut{18, 0x140000, "1"};
  p.edgeHandoff = false;
  p.hideCursorOnLeave = false;
  p.clearFocusOnLeave = true;
  p.lowLatencyMode = false;
  p.syncKeyboardLayout = false;
  p.sharedApplications = std::vector<std::string>{"com.example.editor"};
  p.sharedApplicationNames = std::map<std::string, std::string>{{"com.example.editor", "Editor"}};
  p.excludeSharedAppChildWindows = true;
  p.customName = "Studio";
  p.pairingRole = PairingRole::secondary;
  const json::Json j = p.toJson();
  EXPECT_EQ(j.size(), 26u);
  EXPECT_EQ(j["placement"], "cell:-5:2");
  EXPECT_EQ(json::decode<PeerPreferences>(json::parse(json::serialize(j))), p);
}

TEST(PeerPreferences, BadValuesFailTheReading) {
  const std::string base(kRequiredOnly.substr(0, kRequiredOnly.size() - 1));
  const std::string cases[] = {
      R"({"edge":"left","receiveInput":true,"sendClipboard":false,"receiveClipboard":true,"receiveFiles":false})",
      base + R"(,"placement":"cell:0:0"})",
      base + R"(,"pairingRole":"Primary"})",
      base + R"(,"screenHandoffMode":"always"})",
      base + R"(,"screenScaling":"Fit"})",
      base + R"(,"shareOnPaste":1})",
      base + R"(,"sharedApplicationNames":["a"]})",
      R"({"edge":"Left","receiveInput":true,"sendClipboard":false,"receiveClipboard":true,"receiveFiles":false,"shareScreen":true})",
  };
  for (const auto& text : cases) EXPECT_THROW(read(text), json::DecodeError) << text;
  // Null reads as absent, unknown keys are ignored.
  EXPECT_EQ(read(base + R"(,"customName":null,"futureKey":[1]})"), read(kRequiredOnly));
}

TEST(PeerPreferences, ScreenModeAndLowLatency) {
  PeerPreferences p = read(kRequiredOnly);
  p.showScreenOnHandoff = true;
  EXPECT_EQ(p.resolvedScreenHandoffMode(), ScreenHandoffMode::on);
  EXPECT_TRUE(p.showsScreenOnHandoff());
  EXPECT_TRUE(p.usesLowLatencyMode());
  // The older field is written back as it was; the mode stays absent.
  const json::Json j = p.toJson();
  EXPECT_EQ(j["showScreenOnHandoff"], true);
  EXPECT_FALSE(j.contains("screenHandoffMode"));

  p.screenHandoffMode = ScreenHandoffMode::whenAway;
  EXPECT_FALSE(p.showsScreenOnHandoff());
  EXPECT_TRUE(p.usesLowLatencyMode());
  EXPECT_TRUE(p.showsScreen(std::nullopt, ProximityState::away));
  EXPECT_FALSE(p.showsScreen(std::nullopt, ProximityState::nearby));
  p.lowLatencyMode = false;
  EXPECT_FALSE(p.usesLowLatencyMode());
  // Mode off never uses low latency, whatever the choice says.
  p.screenHandoffMode = ScreenHandoffMode::off;
  p.lowLatencyMode = true;
  EXPECT_FALSE(p.usesLowLatencyMode());
}

TEST(PeerPreferences, NameNormalisation) {
  struct Case {
    std::string text;
    std::optional<std::string> normalized;
  };
  const Case cases[] = {
      {"  Lab\tmini  ", "Lab mini"},
      {"a\r\nb", "a  b"},
      {"zero\xE2\x80\x8Bwidth", "zero width"},
      {" \n\r\xC2\xA0 ", std::nullopt},
      {"", std::nullopt},
      {"\t", std::nullopt},
      {std::string(70, 'x'), std::string(64, 'x')},
      {"bad \xFF", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PeerPreferences::normalizedName(c.text), c.normalized) << c.text;
  // 64 characters count user-perceived characters, not bytes.
  std::string accented;
  for (int i = 0; i < 65; ++i) accented += "e\xCC\x81";
  EXPECT_EQ(PeerPreferences::normalizedName(accented)->size(), 64u * 3);
}

TEST(PeerPreferences, CustomNameValidity) {
  PeerPreferences p = PeerPreferences::defaults();
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, true},         {"Studio", true},   {" Studio", false}, {"Studio ", false},
      {"", false},                  {"a\tb", false},    {std::string(64, 'n'), true},
      {std::string(65, 'n'), false},
  };
  for (const auto& [name, valid] : cases) {
    p.customName = name;
    EXPECT_EQ(p.hasValidCustomName(), valid) << name.value_or("<absent>");
  }
  p.customName = "Studio";
  EXPECT_EQ(p.displayName("Own"), "Studio");
  p.customName.reset();
  EXPECT_EQ(p.displayName("Own"), "Own");
}

TEST(PeerPreferences, SharedApplicationValidityAndRemoval) {
  using Apps = std::optional<std::vector<std::string>>;
  using Names = std::optional<std::map<std::string, std::string>>;
  std::vector<std::string> tooMany;
  for (int i = 0; i < 33; ++i) tooMany.push_back("app." + std::to_string(i));
  struct Case {
    Apps apps;
    Names names;
    bool valid;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, true},
      {std::nullopt, Names{std::map<std::string, std::string>{}}, true},
      {std::nullopt, Names{{{"a", "A"}}}, false},
      {Apps{{"a"}}, Names{{{"a", "A"}}}, true},
      {Apps{{"a"}}, Names{{{"b", "B"}}}, false},
      {Apps{{"a"}}, Names{{{"a", ""}}}, false},
      {Apps{{"a"}}, Names{{{"a", std::string(513, 'n')}}}, false},
      {Apps{{"a"}}, Names{{{"a", std::string(512, 'n')}}}, true},
      {Apps{{"a", "a"}}, std::nullopt, false},
      {Apps{{""}}, std::nullopt, false},
      {Apps{{std::string(256, 'b')}}, std::nullopt, false},
      {Apps{{std::string(255, 'b')}}, std::nullopt, true},
      {Apps{tooMany}, std::nullopt, false},
      {Apps{std::vector<std::string>(tooMany.begin(), tooMany.end() - 1)}, std::nullopt, true},
  };
  PeerPreferences p = PeerPreferences::defaults();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    p.sharedApplications = cases[i].apps;
    p.sharedApplicationNames = cases[i].names;
    EXPECT_EQ(p.hasValidSharedApplications(), cases[i].valid) << "case " << i;
  }

  p.sharedApplications = std::vector<std::string>{"a", "b", "a"};
  p.sharedApplicationNames = std::map<std::string, std::string>{{"a", "A"}, {"b", "B"}};
  p.removeSharedApplication("a");
  EXPECT_EQ(*p.sharedApplications, std::vector<std::string>{"b"});
  EXPECT_EQ(p.sharedApplicationNames->count("a"), 0u);
  p.removeSharedApplication("b");
  ASSERT_TRUE(p.sharedApplications);  // stays present, now empty
  EXPECT_TRUE(p.sharedApplications->empty());
}

TEST(PeerPreferences, ResetKeepsPositionNameAndRole) {
  PeerPreferences p = initialPreferences(PairingRole::primary);
  p.edge = HandoffEdge::bottom;
  p.placement = DevicePlacement::make(4, 4);
  p.customName = "Desk";
  p.receiveInput = true;
  p.sendClipboard = false;
  p.nearbyRSSI = -50;
  p.desktopShortcut = DesktopShortcut{1, 0x100000, "S"};
  p.screenHandoffMode = ScreenHandoffMode::on;
  p.sharedApplications = std::vector<std::string>{"a"};

  const PeerPreferences reset = p.resettingSettings();
  PeerPreferences expected = initialPreferences(PairingRole::primary);
  expected.edge = HandoffEdge::bottom;
  expected.placement = DevicePlacement::make(4, 4);
  expected.customName = "Desk";
  EXPECT_EQ(reset, expected);
  EXPECT_FALSE(reset.receiveInput);
  EXPECT_TRUE(reset.sendClipboard);
  EXPECT_FALSE(reset.nearbyRSSI);
  EXPECT_FALSE(reset.desktopShortcut);
  EXPECT_EQ(p.nearbyRSSI, -50);  // the record itself is unchanged

  p.pairingRole.reset();
  PeerPreferences roleless = PeerPreferences::defaults();
  roleless.edge = HandoffEdge::bottom;
  roleless.placement = DevicePlacement::make(4, 4);
  roleless.customName = "Desk";
  EXPECT_EQ(p.resettingSettings(), roleless);
}

TEST(PeerPreferences, BlocksIncomingControlIsTheNegationOfReceiveInput) {
  PeerPreferences p = PeerPreferences::defaults();
  EXPECT_FALSE(p.blocksIncomingControl());
  p.setBlocksIncomingControl(true);
  EXPECT_FALSE(p.receiveInput);
  EXPECT_TRUE(p.blocksIncomingControl());
}

}  // namespace
}  // namespace quandrel

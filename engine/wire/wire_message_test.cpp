#include "engine/wire/wire_message.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace quandrel {
namespace {

Bytes text(std::string_view s) { return bytesOf(s); }

std::string encodedText(const WireMessage& message) {
  const Bytes bytes = message.encodeJson();
  return std::string(textOf(bytes));
}

WireMessage decodeText(std::string_view s) { return WireMessage::decodeJson(text(s)); }

InputPacket mouseMove() {
  InputPacket move(5);
  move.x = 1024.5;
  move.y = -633.25;
  move.flags = 1u << 20;
  move.pointerDeltaX = 3;
  move.pointerDeltaY = -1.5;
  return move;
}

// A message with every optional field present, each with a value that is not
// its type's default, so a field dropped or mixed up on the way shows.
WireMessage everyField() {
  WireMessage m(WireCommand::workspaceDisplay, Uuid::random(), std::numeric_limits<std::uint64_t>::max(), mouseMove(),
                Uuid::random());
  m.version = -3;
  m.transfer = Uuid::random();
  TransferEntry directory{Uuid::random(), {"folder"}, TransferEntry::Kind::directory, 0, std::nullopt, std::nullopt, 0755};
  TransferEntry file{Uuid::random(),     {"folder", "a/b.txt"}, TransferEntry::Kind::file, 5,
                     std::string(64, 'a'), std::nullopt,          0644};
  m.manifest = FileManifest(Uuid::random(), {directory, file}, true);
  m.fileFailure = "cancelled";
  m.fileDigest = std::string(64, 'f');
  m.fileTotalBytes = 1ull << 40;
  m.fileEntryDecision = "skip";
  m.fileVersion = 3;
  m.filePasteVersion = 2;
  m.fileNames = std::vector<std::string>{"one.txt", "", "caf\xC3\xA9 \"quoted\"\n"};
  m.fileLeftOut = std::vector<PasteLeftOut>{{"remote.txt", "notLocal"}, {"a:b", "unusableName"}};
  m.fileCut = true;
  m.fileEntry = file;
  const ClipboardSourceRevision revision{Uuid::random(), 41};
  m.clipboardManifest = ClipboardTransferManifest(
      Uuid::random(), Uuid::random(), {ClipboardKind::text}, {Uuid::random()},
      {ClipboardRepresentationDescriptor{Uuid::random(), 0, "public.utf8-plain-text", 5, Bytes(32, 7)}}, revision);
  m.clipboardSourceRevision = revision;
  m.clipboardRepresentation = Uuid::random();
  m.handoffEdge = HandoffEdge::top;
  m.display = DisplayPacket{-1440, 0, 1440, 900};
  m.attachedDisplays = std::vector<WorkspaceDisplaySummary>{{0, 0, "Built-in", true}, {-1, 0, std::nullopt, false}};
  m.workspaceName = "Studio/Desk";
  m.updateVersion = 1;
  m.updateState = WorkspaceUpdateState::approvalRequired;
  m.installedBuild = "1234";
  m.installedVersion = "2.0-beta+1";
  m.workspaceAccess = WorkspaceAccess(true, false);
  m.workspaceAccess->receivesFiles = false;
  m.screenEnvironment = ScreenEnvironment(ScreenEnvironment::Lid::closed, true, 2, true,
                                          std::vector<ScreenEnvironment::Display>{{true, true, false, 3024, 1964}}, false);
  m.proximityVersion = 1;
  m.proximityEnabled = false;
  m.proximityAdvertisement =
      ProximityAdvertisement(ProximityAdvertisement::Status::ready, Uuid::random(), BluetoothReadiness::ready);
  m.viewFrame = RemoteViewFrame::make(Uuid::random(), Uuid::random(), 9, 1920, 1080, 4000, RemoteViewCodec::hevc,
                                      false, RemoteFrameContentRect{0, 0, 0.5, 1});
  m.viewQuality = RemoteViewQuality::dataSaver;
  m.videoVersion = 2;
  m.videoKeyFrameAcknowledgement = true;
  m.videoCodecs = std::vector<RemoteViewCodec>{RemoteViewCodec::hevc, RemoteViewCodec::h264, RemoteViewCodec::jpeg};
  m.videoContentRect = true;
  m.videoPartialFrames = true;
  m.appExcludeChildWindows = false;
  m.lowLatency = true;
  m.videoFramesPerSecond = 60;
  m.entry = Uuid::random();
  m.inputTiming = false;
  m.inputVersion = 2;
  m.keyboardLayoutVersion = 1;
  m.pointerDeltaVersion = 1;
  m.helloAnswer = true;
  m.keyboardLayoutID = "com.apple.keylayout.German";
  m.inputReceiverQueueMS = 0.125;
  m.inputReceiverApplyMS = 1e-7;
  m.placement = DevicePlacement::make(-2, 1);
  m.keepAwake = true;
  m.keepAwakeState = KeepAwakeState(true, Uuid::random(), true, true, false);
  m.keepAwakeExpectedRevision = Uuid::random();
  m.keepAwakeAccepted = false;
  m.keepAwakeForLid = true;
  m.hideCursorOnLeave = true;
  m.clearFocusOnLeave = false;
  m.departureVersion = 1;
  m.offset = 0;
  m.data = Bytes{0x00, 0xFF, 0x10, 0x2F};
  m.remoteApps = std::vector<RemoteApplication>{{"com.example.editor", "Editor"}};
  m.remoteWindows = std::vector<RemoteApplicationWindow>{
      {42, "com.example.editor", "Untitled \xE2\x80\x94 1", DisplayPacket{10, 20, 800, 600}, 2.0, 28.0}};
  m.appBundleID = "com.example.editor";
  m.appWindowID = std::numeric_limits<std::uint32_t>::max();
  m.appVersion = std::numeric_limits<std::int64_t>::min();
  m.appVisible = true;
  m.clientCursor = false;
  m.cursorAppearance = RemoteCursorAppearance{Bytes{0x89, 'P', 'N', 'G'}, 16, 24, 1, 2.5, RemoteSystemCursorStyle::iBeam};
  return m;
}

TEST(WireMessageTest, BuildersSetVersionOneAndOnlyTheGivenFields) {
  EXPECT_EQ(encodedText(WireMessage("ping")), R"({"kind":"ping","version":1})");
  EXPECT_EQ(WireMessage(WireCommand::ping), WireMessage("ping"));

  const Uuid epoch = Uuid::random();
  const Uuid lease = Uuid::random();
  const WireMessage m(WireCommand::controlInput, epoch, 7, mouseMove(), lease);
  WireMessage expected("controlInput");
  expected.epoch = epoch;
  expected.sequence = 7;
  expected.input = mouseMove();
  expected.lease = lease;
  EXPECT_EQ(m, expected);
  EXPECT_EQ(m.version, 1);
  EXPECT_EQ(m.command(), WireCommand::controlInput);
  EXPECT_FALSE(WireMessage("controlinput").command());
}

TEST(WireMessageTest, EveryFieldSurvivesEncodeAndDecode) {
  const WireMessage original = everyField();
  const Bytes encoded = original.encodeJson();
  const WireMessage decoded = WireMessage::decodeJson(encoded);
  EXPECT_EQ(decoded, original);
  // Written again, the same text comes out.
  EXPECT_EQ(decoded.encodeJson(), encoded);

  // 72 keys, each a field name, and only present fields are written.
  const json::Json object = json::parse(encoded);
  EXPECT_EQ(object.size(), 72u);
  EXPECT_EQ(json::parse(WireMessage("ping").encodeJson()).size(), 2u);
}

TEST(WireMessageTest, ValuesAreWrittenInTheirJsonForms) {
  WireMessage m("fileChunk");
  m.epoch = Uuid::fromString("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
  m.sequence = std::numeric_limits<std::uint64_t>::max();
  m.appWindowID = 4294967295u;
  m.handoffEdge = HandoffEdge::bottom;
  m.updateState = WorkspaceUpdateState::installing;
  m.videoCodecs = std::vector<RemoteViewCodec>{RemoteViewCodec::h264};
  m.data = Bytes{1, 2, 3};
  m.workspaceName = "a/b";
  m.inputReceiverApplyMS = 2.5;
  m.proximityEnabled = false;
  const std::string written = encodedText(m);
  EXPECT_NE(written.find(R"("epoch":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D")"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("sequence":18446744073709551615)"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("appWindowID":4294967295)"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("handoffEdge":"bottom")"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("updateState":"installing")"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("videoCodecs":["h264"])"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("data":"AQID")"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("workspaceName":"a\/b")"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("inputReceiverApplyMS":2.5)"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("proximityEnabled":false)"), std::string::npos) << written;
  EXPECT_EQ(written.find(' '), std::string::npos) << "compact: " << written;
}

TEST(WireMessageTest, EmptyDataIsPresentAndWrittenAsEmptyText) {
  WireMessage m("clipboardChunk");
  m.data = Bytes{};
  EXPECT_EQ(encodedText(m), R"({"kind":"clipboardChunk","version":1,"data":""})");
  const WireMessage back = WireMessage::decodeJson(m.encodeJson());
  ASSERT_TRUE(back.data);
  EXPECT_TRUE(back.data->empty());
  m.data.reset();
  EXPECT_EQ(encodedText(m), R"({"kind":"clipboardChunk","version":1})");
}

TEST(WireMessageTest, ReadingToleratesWhatTheFormAllows) {
  // Version is not checked, unknown kinds and keys pass, null is absent.
  const WireMessage v2 = decodeText(R"({"kind":"ping","version":2})");
  EXPECT_EQ(v2.version, 2);
  EXPECT_EQ(v2.command(), WireCommand::ping);

  const WireMessage unknown = decodeText(R"({"version":1,"kind":"teleport"})");
  EXPECT_EQ(unknown.kind, "teleport");
  EXPECT_FALSE(unknown.command());

  const WireMessage nulls = decodeText(
      R"( { "kind" : "ping" , "epoch" : null , "version" : 1 , "extra" : {"deep": [1, 2.5e3, "x", null, true]},)"
      R"( "input": null, "Epoch": "not checked" } )");
  EXPECT_FALSE(nulls.epoch);
  EXPECT_FALSE(nulls.input);
  EXPECT_EQ(nulls, WireMessage("ping"));

  // Escaped keys and texts are the same keys and texts.
  const WireMessage escaped = decodeText(R"({"\u006bind":"pi\u006eg","version":1,"workspaceName":"a\/b\u00e9\ud83d\ude00"})");
  EXPECT_EQ(escaped.kind, "ping");
  EXPECT_EQ(escaped.workspaceName, "a/b\xC3\xA9\xF0\x9F\x98\x80");

  // A repeated key counts as its last occurrence, null included.
  const Uuid epoch = Uuid::random();
  const WireMessage repeated = decodeText(std::string(R"({"kind":"ping","version":1,"epoch":")") + epoch.toString() +
                                          R"(","epoch":null,"sequence":1,"sequence":2})");
  EXPECT_FALSE(repeated.epoch);
  EXPECT_EQ(repeated.sequence, 2u);

  // Lower-case UUID text reads; a whole number written as a float reads as an integer.
  const WireMessage loose =
      decodeText(R"({"kind":"ping","version":1.0,"lease":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","offset":1e3})");
  EXPECT_EQ(loose.lease, Uuid::fromString("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));
  EXPECT_EQ(loose.offset, 1000u);
  EXPECT_EQ(loose.version, 1);

  // Boundaries of the integer fields.
  const WireMessage wide = decodeText(
      R"({"kind":"ping","version":-9223372036854775808,"sequence":18446744073709551615,"appWindowID":4294967295,)"
      R"("offset":-0})");
  EXPECT_EQ(wide.version, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(wide.sequence, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(wide.appWindowID, 4294967295u);
  EXPECT_EQ(wide.offset, 0u);
}

TEST(WireMessageTest, AnyFaultMakesTheWholeMessageUnreadable) {
  const std::string_view cases[] = {
      // Not one object of the form.
      "",
      "   ",
      "null",
      "[]",
      R"("ping")",
      "{",
      R"({"kind":"ping","version":1)",
      R"({"kind":"ping","version":1}x)",
      R"({"kind":"ping","version":1}{})",
      R"({"kind":"ping","version":1,})",
      R"({"kind":"ping",,"version":1})",
      R"({'kind':"ping","version":1})",
      R"({"kind":"ping" "version":1})",
      R"({"kind":"ping","version":01})",
      R"({"kind":"ping","version":1,"extra":[1,]})",
      R"({"kind":"ping","version":1,"extra":tru})",
      R"({"kind":"ping","version":1,"extra":"\x"})",
      R"({"kind":"ping","version":1,"extra":"\ud800"})",
      R"({"kind":"ping","version":1,"extra":"\udc00\ud800"})",
      "{\"kind\":\"ping\",\"version\":1,\"extra\":\"\x01\"}",
      "{\"kind\":\"ping\",\"version\":1,\"workspaceName\":\"\xC3\"}",
      "{\"kind\":\"ping\",\"version\":1,\"extra\":\"\xED\xA0\x80\"}",
      R"({"kind":"ping","version":1,"extra":-})",
      R"({"kind":"ping","version":1,"extra":1.})",
      R"({"kind":"ping","version":1,"extra":.5})",
      R"({"kind":"ping","version":1,"extra":1e})",
      R"({"kind":"ping","version":1,"extra":NaN})",
      R"({"kind":"ping","version":1,"extra":{"a"}})",
      R"({"kind":"ping","version":1,"extra":{1:2}})",
      R"({"kind":"ping","version":1,"extra":[}})",
      // Required keys.
      R"({"kind":"ping"})",
      R"({"version":1})",
      R"({"kind":null,"version":1})",
      R"({"kind":"ping","version":null})",
      R"({"kind":1,"version":1})",
      R"({"kind":"ping","version":"1"})",
      R"({"kind":"ping","version":1.5})",
      R"({"kind":"ping","version":9223372036854775808})",
      R"({"kind":"ping","version":true})",
      // Integer fields: width, sign, fraction.
      R"({"kind":"ping","version":1,"appWindowID":4294967296})",
      R"({"kind":"ping","version":1,"offset":-1})",
      R"({"kind":"ping","version":1,"sequence":1.5})",
      R"({"kind":"ping","version":1,"sequence":18446744073709551616})",
      R"({"kind":"ping","version":1,"sequence":"1"})",
      R"({"kind":"ping","version":1,"fileVersion":1e19})",
      // Doubles, Bools, strings.
      R"({"kind":"ping","version":1,"inputReceiverQueueMS":1e400})",
      R"({"kind":"ping","version":1,"inputReceiverQueueMS":"1"})",
      R"({"kind":"ping","version":1,"keepAwake":"true"})",
      R"({"kind":"ping","version":1,"keepAwake":1})",
      R"({"kind":"ping","version":1,"workspaceName":5})",
      R"({"kind":"ping","version":1,"fileNames":["a",1]})",
      R"({"kind":"ping","version":1,"fileNames":"a"})",
      R"({"kind":"ping","version":1,"fileLeftOut":[{"name":"a"}]})",
      R"({"kind":"ping","version":1,"fileLeftOut":{"name":"a","reason":"notLocal"}})",
      R"({"kind":"ping","version":1,"fileCut":"yes"})",
      // UUIDs and bytes.
      R"({"kind":"ping","version":1,"epoch":"not-a-uuid"})",
      R"({"kind":"ping","version":1,"epoch":"0A1B2C3D4E5F4A6B8C7D9E0F1A2B3C4D"})",
      R"({"kind":"ping","version":1,"data":"AQI"})",
      R"({"kind":"ping","version":1,"data":"AQID\n"})",
      // Enumerations are exact.
      R"({"kind":"ping","version":1,"handoffEdge":"Left"})",
      R"({"kind":"ping","version":1,"updateState":"Installing"})",
      R"({"kind":"ping","version":1,"viewQuality":"good"})",
      R"({"kind":"ping","version":1,"videoCodecs":["h264","av1"]})",
      // Nested records through their own forms.
      R"({"kind":"ping","version":1,"input":{"type":5}})",
      R"({"kind":"ping","version":1,"input":[]})",
      R"({"kind":"ping","version":1,"display":{"x":0,"y":0,"width":1}})",
      R"({"kind":"ping","version":1,"workspaceAccess":{"control":true}})",
      R"({"kind":"ping","version":1,"attachedDisplays":[{"column":0,"row":0.5}]})",
      R"({"kind":"ping","version":1,"placement":"nowhere"})",
      R"({"kind":"ping","version":1,"remoteApps":[{"id":"a"}]})",
      R"({"kind":"ping","version":1,"cursorAppearance":{"image":"","width":1,"height":1,"hotX":0}})",
      R"({"kind":"ping","version":1,"keepAwakeState":{"version":1}})",
  };
  for (std::string_view c : cases) {
    EXPECT_THROW(decodeText(c), json::DecodeError) << c;
  }
}

TEST(WireMessageTest, NestedRecordThatBreaksItsOwnRulesIsADecodingError) {
  WireMessage m("clipboardOffer");
  m.clipboardManifest = everyField().clipboardManifest;
  std::string written = encodedText(m);
  // A manifest without destinations is well-formed JSON that the manifest refuses.
  const auto destinations = written.find(R"("destinations":[)");
  ASSERT_NE(destinations, std::string::npos);
  const auto end = written.find(']', destinations);
  written.replace(destinations, end - destinations + 1, R"("destinations":[])");
  EXPECT_THROW(decodeText(written), json::DecodeError);
}

TEST(WireMessageTest, WritingFailsAsAWholeOnValuesThatCannotBeWritten) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  WireMessage m("controlInputAppliedACK");
  m.inputReceiverQueueMS = nan;
  EXPECT_THROW(m.encodeJson(), json::EncodeError);
  m.inputReceiverQueueMS = -inf;
  EXPECT_THROW(m.encodeJson(), json::EncodeError);

  WireMessage input(WireCommand::controlInput, std::nullopt, 1, mouseMove());
  input.input->pointerDeltaY = inf;
  EXPECT_THROW(input.encodeJson(), json::EncodeError);

  WireMessage display("workspaceDisplay");
  display.display = DisplayPacket{0, 0, nan, 1};
  EXPECT_THROW(display.encodeJson(), json::EncodeError);

  WireMessage name("workspaceDisplay");
  name.workspaceName = "\xFF";
  EXPECT_THROW(name.encodeJson(), json::EncodeError);
}

TEST(WireMessageTest, InstalledVersionIsReadOnlyFromTheKindsThatCarryIt) {
  struct Case {
    std::string kind;
    std::optional<std::string> version;
    std::optional<std::string> build;
    bool present;
  };
  const Case cases[] = {
      {"hello", "2.1", "77", true},
      {"workspaceDisplay", std::nullopt, "77", true},
      {"workspaceUpdateMetadata", "2.1", "77", true},
      {"workspaceUpdateStatus", "2.1", "77", true},
      {"ping", "2.1", "77", false},
      {"hello", "2.1", std::nullopt, false},
      {"hello", "2 1", "77", false},
      {"hello", "2.1", "77a", false},
  };
  for (const auto& c : cases) {
    WireMessage m(c.kind);
    m.installedVersion = c.version;
    m.installedBuild = c.build;
    const auto installed = m.workspaceInstalledVersion();
    EXPECT_EQ(installed.has_value(), c.present) << c.kind << " " << c.version.value_or("-") << " " << c.build.value_or("-");
    if (installed) {
      EXPECT_EQ(installed->build(), *c.build);
      EXPECT_EQ(installed->version(), c.version);
    }
  }
}

}  // namespace
}  // namespace quandrel

#include "engine/diagnostics/paired_diagnostics.h"

#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/wire/wire_command.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "runtime/serial_queue.h"
#include "runtime/testing/manual_engine_queue.h"

namespace quandrel {
namespace {

namespace fs = std::filesystem;

struct Sent {
  WireMessage message;
  Uuid peer;
  PairedDiagnostics::StillWanted stillWanted;
};

// Two or more exchanges on one virtual clock; what each sends waits in its
// outbox until `deliver` hands it to the receiving side (after the
// still-wanted check, as the control lane does).
class PairedDiagnosticsTest : public ::testing::Test {
protected:
  struct Side {
    Uuid id = Uuid::random();
    DiagnosticRecorder recorder;
    std::unique_ptr<PairedDiagnostics> exchange;
    std::vector<Sent> outbox;
    std::set<Uuid> mayActivate;
    int changes = 0;
    fs::path folder;
  };

  PairedDiagnosticsTest() {
    std::string pattern = (fs::temp_directory_path() / "quandrel-exchange-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~PairedDiagnosticsTest() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  Side& add() {
    auto side = std::make_unique<Side>();
    side->folder = root_ / side->id.toString();
    auto writer = std::make_unique<DiagnosticWriter>(
        side->folder, std::make_unique<testing::ManualEngineQueue>(queue_, clock_, idle_));
    side->exchange = std::make_unique<PairedDiagnostics>(side->recorder, std::move(writer), [this] { return now_; });
    Side* raw = side.get();
    side->exchange->send = [raw](WireMessage message, const Uuid& peer, PairedDiagnostics::StillWanted wanted) {
      raw->outbox.push_back(Sent{std::move(message), peer, std::move(wanted)});
    };
    side->exchange->mayActivate = [raw](const Uuid& peer) { return raw->mayActivate.contains(peer); };
    side->exchange->onChange = [raw] { ++raw->changes; };
    sides_.push_back(std::move(side));
    return *raw;
  }

  // Connects two sides both ways, each allowing the other to activate.
  void link(Side& a, Side& b) {
    a.mayActivate.insert(b.id);
    b.mayActivate.insert(a.id);
    a.exchange->connected(b.id);
    b.exchange->connected(a.id);
  }

  Side* find(const Uuid& id) {
    for (auto& side : sides_) {
      if (side->id == id) return side.get();
    }
    return nullptr;
  }

  // Delivers every message until all outboxes are empty.
  void deliver() {
    for (bool any = true; any;) {
      any = false;
      for (auto& side : sides_) {
        auto outbox = std::exchange(side->outbox, {});
        for (auto& sent : outbox) {
          any = true;
          Side* receiver = find(sent.peer);
          if (receiver && sent.stillWanted()) receiver->exchange->receive(sent.message, side->id);
        }
      }
    }
  }

  void tickAll() {
    for (auto& side : sides_) {
      std::vector<Uuid> peers;
      for (auto& other : sides_) {
        if (other.get() != side.get()) peers.push_back(other->id);
      }
      side->exchange->tick(peers, [](const Uuid&) { return DiagnosticSnapshot{}; });
    }
    deliver();
  }

  // Every log line of `side`, parsed, oldest first.
  std::vector<json::Json> log(Side& side) {
    queue_.drain();
    std::vector<json::Json> lines;
    std::ifstream in(side.folder / "current.jsonl");
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }
  static std::size_t remoteLines(const std::vector<json::Json>& lines) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [](const json::Json& l) { return l["remote"] == true; }));
  }
  static std::vector<Sent> take(Side& side, WireCommand command) {
    std::vector<Sent> matching;
    for (auto& sent : side.outbox) {
      if (sent.message.command() == command) matching.push_back(sent);
    }
    return matching;
  }

  double now_ = 1000;
  DrainableMainQueue queue_;
  ManualScheduler clock_;
  SerialQueue idle_{"exchange-test-idle"};
  fs::path root_;
  std::vector<std::unique_ptr<Side>> sides_;
};

TEST_F(PairedDiagnosticsTest, UserAsksPeerAndReportsFlowBothWays) {
  Side& a = add();
  Side& b = add();
  link(a, b);
  deliver();

  a.exchange->setEnabled(true);
  a.exchange->requestRemote(true, b.id);
  deliver();
  EXPECT_TRUE(a.exchange->enabled());
  EXPECT_TRUE(a.exchange->locallyEnabled());
  EXPECT_EQ(a.exchange->requestedPeers(), std::set<Uuid>{b.id});
  EXPECT_TRUE(b.exchange->enabled());  // on by A's request
  EXPECT_FALSE(b.exchange->locallyEnabled());

  now_ += 2;
  tickAll();
  EXPECT_EQ(a.exchange->peersReporting(), std::set<Uuid>{b.id});
  EXPECT_EQ(b.exchange->peersReporting(), std::set<Uuid>{a.id});
  const auto aLog = log(a);
  EXPECT_EQ(remoteLines(aLog), 1u);
  EXPECT_EQ(aLog.size(), 2u);  // A's own line about B and B's report
  EXPECT_EQ(remoteLines(log(b)), 1u);

  // Deselecting stops B, which announces that it has no session any more.
  a.exchange->requestRemote(false, b.id);
  deliver();
  EXPECT_FALSE(b.exchange->enabled());
  EXPECT_TRUE(a.exchange->peersReporting().empty());
  now_ += 2;
  tickAll();
  EXPECT_EQ(remoteLines(log(a)), 1u);
}

TEST_F(PairedDiagnosticsTest, SwitchingOffEndsEveryLeaseAndDeclinesItsToken) {
  Side& a = add();
  Side& b = add();
  link(a, b);
  a.exchange->setEnabled(true);
  a.exchange->requestRemote(true, b.id);
  deliver();
  ASSERT_TRUE(b.exchange->enabled());

  // The asked side switches off: the lease ends and A's later renewals are ignored.
  b.exchange->setEnabled(false);
  deliver();
  EXPECT_FALSE(b.exchange->enabled());
  now_ += 2;
  tickAll();  // A renews with the same token
  EXPECT_FALSE(b.exchange->enabled());
  EXPECT_TRUE(a.exchange->peersReporting().empty());
}

TEST_F(PairedDiagnosticsTest, RequestRemoteNeedsLocalSwitchAndConnection) {
  Side& a = add();
  Side& b = add();
  const Uuid stranger = Uuid::random();
  link(a, b);
  deliver();
  a.exchange->requestRemote(true, b.id);  // not switched on here
  EXPECT_TRUE(a.outbox.empty());
  EXPECT_TRUE(a.exchange->requestedPeers().empty());

  a.exchange->setEnabled(true);
  deliver();
  const int changes = a.changes;
  a.exchange->requestRemote(true, stranger);  // not connected
  a.exchange->requestRemote(false, b.id);     // not selected
  EXPECT_TRUE(a.outbox.empty());
  EXPECT_EQ(a.changes, changes);
  EXPECT_TRUE(a.exchange->requestedPeers().empty());
}

TEST_F(PairedDiagnosticsTest, LeaseRules) {
  Side& b = add();
  const Uuid a = Uuid::random();
  b.mayActivate.insert(a);
  b.exchange->connected(a);
  auto request = [&](std::optional<Uuid> token) {
    WireMessage message(WireCommand::workspaceDiagnosticsRequest);
    message.transfer = token;
    b.exchange->receive(message, a);
  };
  auto tick = [&] { b.exchange->tick({a}, [](const Uuid&) { return DiagnosticSnapshot{}; }); };

  // Renewals keep the first deadline: the lease ends 1800 s after the first request.
  const Uuid token = Uuid::random();
  request(token);
  ASSERT_TRUE(b.exchange->enabled());
  EXPECT_EQ(b.exchange->inputMeasurementDeadlines({a}).at(a), now_ + 8);
  for (int i = 0; i < 1800 / 5; ++i) {
    now_ += 5;
    request(token);
    tick();
  }
  EXPECT_FALSE(b.exchange->enabled());
  request(token);  // declined now
  EXPECT_FALSE(b.exchange->enabled());
  request(Uuid::random());  // a new token starts a new lease
  EXPECT_TRUE(b.exchange->enabled());

  // Without renewal the lease ends at the first reconcile 8 s after the last request.
  now_ += 7.9;
  tick();
  EXPECT_TRUE(b.exchange->enabled());
  now_ += 0.1;
  tick();
  EXPECT_FALSE(b.exchange->enabled());
}

// Each lease keeps its own first deadline through its renewals: of two
// leases begun 600 s apart and renewed alike, the first ends at 1800 s while
// the second runs on until its own 1800 s are over.
TEST_F(PairedDiagnosticsTest, EachLeaseKeepsItsOwnFirstDeadline) {
  Side& b = add();
  const Uuid first = Uuid::random();
  const Uuid second = Uuid::random();
  for (const Uuid& peer : {first, second}) {
    b.mayActivate.insert(peer);
    b.exchange->connected(peer);
  }
  const Uuid firstToken = Uuid::random();
  const Uuid secondToken = Uuid::random();
  auto request = [&](const Uuid& peer, const Uuid& token) {
    WireMessage message(WireCommand::workspaceDiagnosticsRequest);
    message.transfer = token;
    b.exchange->receive(message, peer);
  };
  auto live = [&] { return b.exchange->inputMeasurementDeadlines({first, second}); };
  const double start = now_;
  request(first, firstToken);
  for (double at = start + 5; at <= start + 2400 + 1e-9; at += 5) {
    now_ = at;
    if (at - start < 1800 + 5) request(first, firstToken);
    if (at - start == 600) request(second, secondToken);
    if (at - start > 600) request(second, secondToken);
    b.exchange->tick({first, second}, [](const Uuid&) { return DiagnosticSnapshot{}; });
    const auto deadlines = live();
    EXPECT_EQ(deadlines.contains(first), at - start < 1800) << at - start;
    EXPECT_EQ(deadlines.contains(second), at - start >= 600 && at - start < 2400) << at - start;
  }
}

TEST_F(PairedDiagnosticsTest, RequestsNeedPermissionAndConnection) {
  Side& b = add();
  const Uuid a = Uuid::random();
  WireMessage message(WireCommand::workspaceDiagnosticsRequest);
  message.transfer = Uuid::random();
  b.exchange->receive(message, a);  // not connected
  EXPECT_FALSE(b.exchange->enabled());
  b.exchange->connected(a);
  b.exchange->receive(message, a);  // may not activate
  EXPECT_FALSE(b.exchange->enabled());
  b.mayActivate.insert(a);
  b.exchange->receive(message, a);
  EXPECT_TRUE(b.exchange->enabled());
  // Losing the permission ends the lease at the next authorisation change.
  b.mayActivate.clear();
  b.exchange->authorizationChanged();
  EXPECT_FALSE(b.exchange->enabled());
}

TEST_F(PairedDiagnosticsTest, StopWithoutLeaseDoesNotRotate) {
  Side& b = add();
  const Uuid a = Uuid::random();
  b.exchange->connected(a);
  b.exchange->setEnabled(true);
  b.outbox.clear();
  WireMessage stop(WireCommand::workspaceDiagnosticsRequest);
  b.exchange->receive(stop, a);
  EXPECT_TRUE(b.outbox.empty());
}

TEST_F(PairedDiagnosticsTest, DisconnectRotatesTheSessionForEveryoneElse) {
  Side& a = add();
  const Uuid gone = Uuid::random();
  const Uuid stays = Uuid::random();
  a.exchange->connected(gone);
  a.exchange->connected(stays);
  a.exchange->setEnabled(true);
  const auto first = take(a, WireCommand::workspaceDiagnosticsState).back();
  a.outbox.clear();
  a.exchange->disconnected(gone);
  const auto states = take(a, WireCommand::workspaceDiagnosticsState);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].peer, stays);
  ASSERT_TRUE(states[0].message.transfer);
  EXPECT_NE(states[0].message.transfer, first.message.transfer);
  // An announcement of the old session still waiting in the lane is dropped.
  EXPECT_FALSE(first.stillWanted());
  EXPECT_TRUE(states[0].stillWanted());
}

TEST_F(PairedDiagnosticsTest, BadReportsAreIgnored) {
  Side& a = add();
  Side& b = add();
  link(a, b);
  deliver();
  a.exchange->setEnabled(true);
  b.exchange->setEnabled(true);
  deliver();
  // A knows B's session and B knows A's; build B's report to A by hand.
  now_ += 2;
  b.exchange->tick({a.id}, [](const Uuid&) { return DiagnosticSnapshot{}; });
  auto reports = take(b, WireCommand::workspaceDiagnosticsReport);
  ASSERT_EQ(reports.size(), 1u);
  const auto good = DiagnosticPacket::decode(*reports[0].message.data);
  ASSERT_TRUE(good);
  b.outbox.clear();

  auto variant = [&](auto edit) {
    DiagnosticPacket packet = *good;
    edit(packet);
    WireMessage message(WireCommand::workspaceDiagnosticsReport);
    if (auto bytes = packet.encode()) message.data = *bytes;
    return message;
  };
  const WireMessage invalid = variant([](DiagnosticPacket& p) { p.snapshot.build = 1'000'001; });
  WireMessage oversized(WireCommand::workspaceDiagnosticsReport);
  {
    auto text = json::serialize(good->toJson());
    text.insert(text.size() - 1, DiagnosticPacket::kMaximumEncodedBytes, ' ');
    oversized.data = bytesOf(text);
  }
  WireMessage empty(WireCommand::workspaceDiagnosticsReport);
  WireMessage garbage(WireCommand::workspaceDiagnosticsReport);
  garbage.data = bytesOf("{\"source\":1}");

  for (const WireMessage* message : std::initializer_list<const WireMessage*>{&invalid, &oversized, &empty, &garbage}) {
    a.exchange->receive(*message, b.id);
  }
  a.exchange->receive(reports[0].message, Uuid::random());  // from a peer that is not connected
  EXPECT_TRUE(a.exchange->peersReporting().empty());

  a.exchange->receive(reports[0].message, b.id);
  EXPECT_EQ(a.exchange->peersReporting(), std::set<Uuid>{b.id});
  EXPECT_EQ(remoteLines(log(a)), 1u);

  // While off, even a valid report is ignored.
  a.exchange->setEnabled(false);
  now_ += 2;
  a.exchange->receive(reports[0].message, b.id);
  EXPECT_EQ(remoteLines(log(a)), 1u);
}

TEST_F(PairedDiagnosticsTest, OnByRequestAcceptsReportsOnlyFromLeasedPeers) {
  Side& a = add();
  Side& b = add();
  Side& c = add();
  link(a, b);
  link(c, b);
  c.mayActivate.clear();
  b.mayActivate.erase(c.id);  // c may not activate diagnostics at b
  deliver();
  a.exchange->setEnabled(true);
  a.exchange->requestRemote(true, b.id);
  c.exchange->setEnabled(true);
  deliver();
  ASSERT_TRUE(b.exchange->enabled());
  // b announced its session to a only; c, outside the scope, learnt none.
  const auto stateToA = b.exchange->inputMeasurementDeadlines({a.id, c.id});
  EXPECT_EQ(stateToA.size(), 1u);
  EXPECT_TRUE(stateToA.contains(a.id));

  // A report from c naming b's session (as a forger would) is refused all the same.
  b.outbox.clear();
  b.exchange->tick({a.id}, [](const Uuid&) { return DiagnosticSnapshot{}; });
  const auto toA = take(b, WireCommand::workspaceDiagnosticsReport);
  ASSERT_EQ(toA.size(), 1u);
  const auto sessions = DiagnosticPacket::decode(*toA[0].message.data);
  ASSERT_TRUE(sessions);
  WireMessage forged(WireCommand::workspaceDiagnosticsState);
  forged.transfer = sessions->target;  // c announces a's session as its own
  b.exchange->receive(forged, c.id);
  WireMessage report(WireCommand::workspaceDiagnosticsReport);
  report.data = *DiagnosticPacket{sessions->target, sessions->source, {}, {}}.encode();
  now_ += 2;
  b.exchange->receive(report, c.id);
  EXPECT_FALSE(b.exchange->peersReporting().contains(c.id));
}

TEST_F(PairedDiagnosticsTest, TickLimitsPeersAndEvents) {
  Side& a = add();
  std::vector<Uuid> peers;
  for (int i = 0; i < 40; ++i) peers.push_back(Uuid::random());
  a.exchange->connected(peers[0]);
  a.exchange->setEnabled(true);
  for (int i = 0; i < 50; ++i) a.recorder.record(DiagnosticCode::clipboardOffered, peers[0], 0, i);
  std::vector<Uuid> built;
  now_ += 2;
  a.exchange->tick(peers, [&](const Uuid& peer) {
    built.push_back(peer);
    return DiagnosticSnapshot{};
  });
  EXPECT_EQ(built, std::vector<Uuid>(peers.begin(), peers.begin() + 32));
  const auto lines = log(a);
  ASSERT_EQ(lines.size(), 32u);  // one local line per handled peer, connected or not
  const auto& events = lines[0]["events"];
  ASSERT_EQ(events.size(), 32u);
  EXPECT_EQ(events[0]["value"], 18);  // the last 32 of 50
  EXPECT_EQ(events[31]["value"], 49);
  // No report: the connected peer never announced a session.
  EXPECT_TRUE(take(a, WireCommand::workspaceDiagnosticsReport).empty());

  const auto deadlines = a.exchange->inputMeasurementDeadlines(peers);
  EXPECT_EQ(deadlines.size(), 32u);
  EXPECT_EQ(deadlines.at(peers[31]), 1000 + PairedDiagnostics::kDuration);
}

TEST_F(PairedDiagnosticsTest, LocalSwitchExpiresAfterHalfAnHour) {
  Side& a = add();
  a.exchange->setEnabled(true);
  EXPECT_TRUE(a.recorder.isEnabled());
  now_ += PairedDiagnostics::kDuration;
  a.exchange->tick({}, [](const Uuid&) { return DiagnosticSnapshot{}; });
  EXPECT_FALSE(a.exchange->enabled());
  EXPECT_FALSE(a.recorder.isEnabled());
  EXPECT_TRUE(a.exchange->inputMeasurementDeadlines({Uuid::random()}).empty());
}

}  // namespace
}  // namespace quandrel

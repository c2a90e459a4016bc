#include "engine/transport/net/handshake_admission.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quandrel::net {
namespace {

using Verdict = HandshakeAdmission::Verdict;

IPv4Address host(std::uint8_t last) { return IPv4Address{{10, 0, 0, last}}; }

// Pending handshakes as (source host, arrival order) pairs.
std::vector<PendingHandshake> pending(std::initializer_list<std::pair<std::uint8_t, std::uint64_t>> entries) {
  std::vector<PendingHandshake> made;
  for (const auto& [source, order] : entries) made.push_back({host(source), order});
  return made;
}

// The same, with the handshakes of the given orders marked as progressed.
std::vector<PendingHandshake> progressed(std::vector<PendingHandshake> handshakes,
                                         std::initializer_list<std::uint64_t> orders) {
  for (auto& handshake : handshakes)
    handshake.progressed = std::find(orders.begin(), orders.end(), handshake.order) != orders.end();
  return handshakes;
}

TEST(HandshakeAdmissionTest, Verdicts) {
  struct Case {
    const char* name;
    std::vector<PendingHandshake> pending;
    std::uint8_t source;
    HandshakeLimits limits;
    Verdict verdict;
    std::uint64_t replaced;
  };
  const auto full = pending({{1, 20}, {1, 21}, {2, 22}, {2, 3}, {3, 24}, {3, 25}, {4, 26}, {4, 27}});
  const HandshakeLimits datagrams{8, 2, true};
  const std::vector<Case> cases = {
      {"nothing pending", {}, 1, {}, Verdict::admit, 0},
      {"second from a source", pending({{1, 1}}), 1, {}, Verdict::admit, 0},
      {"third from a source", pending({{1, 1}, {1, 2}}), 1, {}, Verdict::refuseSource, 0},
      {"seven pending", pending({{1, 1}, {1, 2}, {2, 3}, {2, 4}, {3, 5}, {3, 6}, {4, 7}}), 9, {}, Verdict::admit, 0},
      // The oldest is found by its order, wherever it stands in the list.
      {"full, newcomer", full, 9, {}, Verdict::replaceOldest, 3},
      {"full, source holding one",
       pending({{1, 1}, {2, 2}, {2, 3}, {3, 4}, {3, 5}, {4, 6}, {4, 7}, {5, 8}}),
       1,
       {},
       Verdict::refuseFull,
       0},
      {"full, source at its own limit", full, 1, {}, Verdict::refuseSource, 0},
      {"one per source", pending({{1, 1}}), 1, {8, 1}, Verdict::refuseSource, 0},
      {"no places at all", {}, 1, {0, 2}, Verdict::refuseFull, 0},
      // Datagrams: a source at its limit displaces its own oldest handshake
      // that has not progressed, never another source's, never one that did.
      {"datagram, third from a source", pending({{2, 1}, {1, 5}, {1, 4}}), 1, datagrams, Verdict::replaceOldest, 4},
      {"datagram, oldest progressed", progressed(pending({{1, 4}, {1, 5}}), {4}), 1, datagrams, Verdict::replaceOldest,
       5},
      {"datagram, both progressed", progressed(pending({{1, 4}, {1, 5}}), {4, 5}), 1, datagrams, Verdict::refuseSource,
       0},
      {"datagram, full, at its limit", full, 1, datagrams, Verdict::replaceOldest, 20},
      {"datagram, full, holding one", pending({{1, 1}, {2, 2}, {2, 3}, {3, 4}, {3, 5}, {4, 6}, {4, 7}, {5, 8}}), 1,
       datagrams, Verdict::refuseFull, 0},
      {"datagram, one per source", pending({{1, 3}}), 1, {8, 1, true}, Verdict::replaceOldest, 3},
  };
  for (const auto& c : cases) {
    const HandshakeAdmission admission = admitHandshake(c.pending, host(c.source), c.limits);
    EXPECT_EQ(admission.verdict, c.verdict) << c.name;
    EXPECT_EQ(admission.admitted(), c.verdict == Verdict::admit || c.verdict == Verdict::replaceOldest) << c.name;
    if (c.verdict == Verdict::replaceOldest) {
      EXPECT_EQ(admission.replaced, c.replaced) << c.name;
    }
  }
}

}  // namespace
}  // namespace quandrel::net

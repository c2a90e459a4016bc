// Browsing for nearby devices and the order of the nearby list.

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

#include "engine/pairing/pairing_coordinator.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

// The root collation with numeric ordering: letters first, accents second,
// case last (so case only breaks ties), digit runs compared as numbers.
// Collator::compare is thread-safe on a const instance.
const icu::Collator& standardCollator() {
  static const icu::Collator* const collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::Collator* made = icu::Collator::createInstance(icu::Locale::getRoot(), status);
    if (U_FAILURE(status) || !made) throw std::runtime_error("ICU collation data is missing");
    made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    made->setStrength(icu::Collator::TERTIARY);
    return made;
  }();
  return *collator;
}

std::optional<std::string> entry(const platform::TxtRecord& txt, std::string_view key) {
  auto found = txt.find(std::string(key));
  if (found == txt.end()) return std::nullopt;
  return found->second;
}

}  // namespace

bool PairingCoordinator::namesInOrder(std::string_view a, std::string_view b) {
  UErrorCode status = U_ZERO_ERROR;
  const auto order = standardCollator().compareUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
                                                    icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())),
                                                    status);
  return U_SUCCESS(status) && order == UCOL_LESS;
}

PairingCoordinator::NearbyComputer PairingCoordinator::nearbyComputer(const Uuid& id,
                                                                      const platform::DiscoveredService& result) {
  NearbyComputer computer{id, std::string(kNearbyComputerName), {}, result.instance(), std::nullopt, false};
  if (result.host && result.port != 0) computer.endpoint = net::Endpoint::parse(*result.host, result.port);
  if (result.txt) {
    auto name = entry(*result.txt, kTxtName);
    if (name && !name->empty()) {
      computer.name = graphemePrefix(*name, kMaximumNameCharacters);
      computer.systemVersion = graphemePrefix(entry(*result.txt, kTxtOS).value_or(""), kMaximumSystemVersionCharacters);
      computer.pairingAvailable = entry(*result.txt, kTxtPairing) == "1";
    }
  }
  return computer;
}

std::vector<PairingCoordinator::NearbyComputer> PairingCoordinator::nearbyList(
    const std::vector<platform::DiscoveredService>& results, const Uuid& ownID) {
  // A device's first result with an IPv4 address wins; a device seen only
  // without one is listed all the same, by its first result, and resolved
  // when the user pairs with it.
  std::map<Uuid, NearbyComputer> resolved;
  std::map<Uuid, NearbyComputer> unresolved;
  std::vector<Uuid> order;
  for (const auto& result : results) {
    auto id = Uuid::fromString(result.instanceName);
    if (!id || *id == ownID) continue;
    NearbyComputer computer = nearbyComputer(*id, result);
    if (!resolved.contains(*id) && !unresolved.contains(*id)) order.push_back(*id);
    auto& into = computer.endpoint ? resolved : unresolved;
    into.try_emplace(*id, std::move(computer));
  }
  std::vector<NearbyComputer> list;
  for (const Uuid& id : order) {
    auto found = resolved.find(id);
    list.push_back(found != resolved.end() ? found->second : unresolved.at(id));
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const NearbyComputer& a, const NearbyComputer& b) { return namesInOrder(a.name, b.name); });
  return list;
}

void PairingCoordinator::startBrowsing() {
  // Without a discovery service nearby computers are not found; paired
  // ones at known addresses still connect through their lanes.
  if (!discovery_) return report(PairingStatus::discoveryUnavailable);
  // Both callbacks arrive on the pairing queue, and none after `browser_` is
  // gone; they hold the coordinator weakly.
  std::weak_ptr<PairingCoordinator> weak = weak_from_this();
  browser_ = discovery_->browse(
      kServiceType,
      [weak](const std::vector<platform::DiscoveredService>& results) {
        if (auto self = live(weak)) self->browseResults(results);
      },
      [weak](platform::BrowseState state, bool accessDenied) {
        if (auto self = live(weak)) self->browseState(state, accessDenied);
      });
}

void PairingCoordinator::browseResults(const std::vector<platform::DiscoveredService>& results) {
  assertOnQueue();
  if (!browser_) return;
  if (!results.empty()) {
    postMain([](PairingCoordinator& self) {
      if (self.onNetworkAccess) self.onNetworkAccess(true);
    });
  }
  postMain([list = nearbyList(results, identity_->id())](PairingCoordinator& self) {
    if (self.onNearby) self.onNearby(list);
  });
}

void PairingCoordinator::browseState(platform::BrowseState state, bool accessDenied) {
  assertOnQueue();
  if (!browser_) return;
  if (state == platform::BrowseState::ready) {
    // Discovery is back: the status line no longer says it is off.
    if (std::exchange(discoveryUnavailable_, false)) report(PairingStatus::openBoth);
    return;
  }
  const bool unavailable = state == platform::BrowseState::waiting || state == platform::BrowseState::failed;
  if (unavailable && accessDenied) {
    postMain([](PairingCoordinator& self) {
      if (self.onNetworkAccess) self.onNetworkAccess(false);
    });
  }
  if (unavailable) {
    discoveryUnavailable_ = true;
    report(PairingStatus::discoveryUnavailable);
  }
}

}  // namespace quandrel

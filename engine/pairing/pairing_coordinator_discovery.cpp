// Browsing for nearby devices and the order of the nearby list.

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>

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
  const auto order =
      standardCollator().compareUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
                                     icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())), status);
  return U_SUCCESS(status) && order == UCOL_LESS;
}

std::vector<PairingCoordinator::NearbyMac> PairingCoordinator::nearbyList(
    const std::vector<platform::DiscoveredService>& results, const Uuid& ownID) {
  std::vector<NearbyMac> list;
  std::set<Uuid> taken;
  for (const auto& result : results) {
    if (!result.host || result.port == 0) continue;
    auto endpoint = net::Endpoint::parse(*result.host, result.port);
    auto id = Uuid::fromString(result.instanceName);
    if (!endpoint || !id || *id == ownID) continue;
    if (!taken.insert(*id).second) continue;

    NearbyMac mac{*id, std::string(kNearbyMacName), {}, *endpoint, false};
    if (result.txt) {
      auto name = entry(*result.txt, kTxtName);
      if (name && !name->empty()) {
        mac.name = graphemePrefix(*name, kMaximumNameCharacters);
        mac.systemVersion = graphemePrefix(entry(*result.txt, kTxtOS).value_or(""), kMaximumSystemVersionCharacters);
        mac.pairingAvailable = entry(*result.txt, kTxtPairing) == "1";
      }
    }
    list.push_back(std::move(mac));
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const NearbyMac& a, const NearbyMac& b) { return namesInOrder(a.name, b.name); });
  return list;
}

void PairingCoordinator::startBrowsing() {
  if (!discovery_) return;
  const std::uint64_t generation = ++browseGeneration_;
  // Backend callbacks run on the backend's thread: each hops to the pairing
  // queue, where a stale browse (stopped since) is recognised by its
  // generation. Only the owner's handle releases the coordinator, so the
  // reference a hop takes for a moment never does.
  std::weak_ptr<PairingCoordinator> weak = weak_from_this();
  auto hop = [weak](std::function<void(PairingCoordinator&)> work) {
    if (auto self = live(weak)) self->async(std::move(work));
  };
  browser_ = discovery_->browse(
      kServiceType,
      [hop, generation](const std::vector<platform::DiscoveredService>& results) {
        hop([generation, results](PairingCoordinator& self) { self.browseResults(generation, results); });
      },
      [hop, generation](platform::BrowseState state, bool accessDenied) {
        hop([generation, state, accessDenied](PairingCoordinator& self) {
          self.browseState(generation, state, accessDenied);
        });
      });
}

void PairingCoordinator::browseResults(std::uint64_t generation,
                                       const std::vector<platform::DiscoveredService>& results) {
  if (generation != browseGeneration_ || !browser_) return;
  if (!results.empty()) {
    postMain([](PairingCoordinator& self) {
      if (self.onNetworkAccess) self.onNetworkAccess(true);
    });
  }
  postMain([list = nearbyList(results, identity_->id())](PairingCoordinator& self) {
    if (self.onNearby) self.onNearby(list);
  });
}

void PairingCoordinator::browseState(std::uint64_t generation, platform::BrowseState state, bool accessDenied) {
  if (generation != browseGeneration_ || !browser_) return;
  if (state == platform::BrowseState::ready) return;
  const bool unavailable = state == platform::BrowseState::waiting || state == platform::BrowseState::failed;
  std::optional<bool> access;
  if (unavailable && accessDenied) access = false;
  postMain([access](PairingCoordinator& self) {
    if (self.onNetworkAccess) self.onNetworkAccess(access);
  });
  if (unavailable) report(PairingStatus::discoveryUnavailable);
}

}  // namespace quandrel

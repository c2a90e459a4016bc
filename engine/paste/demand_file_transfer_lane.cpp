#include "engine/paste/demand_file_transfer_lane.h"

#include <utility>

#include "engine/fileio/file_url.h"
#include "engine/transport/peer_transport.h"

namespace quandrel {

OnDemandPasteEngine::Factory DemandFileTransferLane::factory(Services services) {
  return [services = std::move(services)](PeerTransport& lane, Permissions permissions) {
    return std::make_shared<DemandFileTransferLane>(lane, std::move(permissions), services);
  };
}

DemandFileTransferLane::DemandFileTransferLane(PeerTransport& lane, Permissions permissions,
                                               const Services& services)
    : engine_(DemandFileTransfer::make(
          services.makeQueue(std::string(DemandFileTransfer::kQueueLabel), QueuePriority::utility),
          services.mainQueue, services.recorder,
          [&lane](const Uuid& peer, WireMessage message, std::function<void(bool)> done) {
            lane.send(std::move(message), peer, PeerTransport::Completion(std::move(done)));
          },
          std::move(permissions.allowed), std::move(permissions.canSend))) {}

void DemandFileTransferLane::setReports(Reports reports) {
  engine_->onOffer = [onOffer = std::move(reports.onOffer)](const Uuid& peer,
                                                            const std::optional<DemandFileTransfer::Offer>& offer) {
    if (!onOffer) return;
    if (!offer) return onOffer(peer, std::nullopt);
    onOffer(peer, Offer{offer->id, offer->names, offer->sourceRevision});
  };
  engine_->onProgress = std::move(reports.onProgress);
  engine_->onComplete = [onComplete = std::move(reports.onComplete)](const Uuid& peer,
                                                                     const std::vector<std::string>& items) {
    if (!onComplete) return;
    std::vector<std::string> paths;
    paths.reserve(items.size());
    for (const auto& item : items) paths.push_back(pathOf(item));
    onComplete(peer, paths);
  };
}

std::string DemandFileTransferLane::pathOf(const std::string& url) {
  const auto components = fileio::fileUrlComponents(url);
  if (!components) return url;
  std::string path;
  for (const auto& component : *components) path += "/" + component;
  return path.empty() ? "/" : path;
}

}  // namespace quandrel

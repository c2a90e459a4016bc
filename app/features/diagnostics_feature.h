#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "app/workspace_feature.h"
#include "engine/diagnostics/paired_diagnostics.h"
#include "engine/diagnostics/input_diagnostic_snapshot.h"
#include "engine/wire/records/proximity_diagnostic_snapshot.h"
#include "engine/wire/records/screen_environment.h"
#include "engine/wire/workspace_installed_version.h"
#include "platform/folder_opener.h"
#include "runtime/engine_queue.h"
#include "runtime/user_defaults.h"

namespace quandrel {

// Paired diagnostics: the exchange of coded diagnostic reports with peers
// (switched on here for half an hour, or by a peer that may control this
// device), the published diagnostics state, the 2 s report tick with its
// input measurements, the snapshot this device reports about each peer, and
// the person's operations (switch, per-peer request, showing the log
// folder).
//
// A person without a diagnostics switch in the window turns diagnostics on
// through the user defaults: "diagnosticsEnabled" true switches them on for
// half an hour when the program starts, and "diagnosticsPeers" (UUID texts)
// names the peers asked to report once they grant this device control.
class DiagnosticsFeature final : public WorkspaceFeature {
public:
  // The folder of the diagnostics log in the state folder.
  static constexpr std::string_view kDiagnosticsFolder = "Diagnostics";
  // Seconds between two diagnostics ticks while diagnostics run.
  static constexpr double kDiagnosticsInterval = 2.0;

  // What a report is made of, from the other features.
  struct Sources {
    // The input-latency measurements: their deadlines per peer, and a
    // collection of their snapshots (completion on the main queue); unset:
    // nothing is measured.
    std::function<void(const std::map<Uuid, double>& deadlines)> configureInput;
    std::function<void(std::function<void(std::map<Uuid, InputDiagnosticSnapshot>)> completion)> collectInput;
    // This device's screen environment as it reports it to peers.
    std::function<ScreenEnvironment()> environment;
    // This device's proximity sample of a peer.
    std::function<ProximityDiagnosticSnapshot(const Uuid& peer)> proximity;
    // The shared-window recordings: armed with the same deadlines and the
    // measurement period's generation, and taken per peer at each report
    // (what was recorded since the last one); unset: none.
    std::function<void(const std::map<Uuid, double>& deadlines, const Uuid& generation)> configureSharedWindows;
    std::function<std::optional<SharedWindowDiagnosticSnapshot>(const Uuid& peer)> takeSharedWindows;
  };

  DiagnosticsFeature(WorkspaceContext& context, const std::filesystem::path& stateDirectory,
                     EngineQueueFactory makeQueue, std::unique_ptr<platform::FolderOpener> folderOpener,
                     UserDefaults* defaults, std::optional<WorkspaceInstalledVersion> installedVersion);
  void setSources(Sources sources) { sources_ = std::move(sources); }

  // The person's switch: on for half an hour, or off (which also ends every
  // peer's lease here); then publishes the state.
  void setDiagnosticsEnabled(bool on);
  // Brings the published state, the measurements and the tick timer in line
  // with the exchange; starts a new measurement period.
  void syncDiagnosticsState();
  // Asks a peer to start reporting (only while its control lane is up and
  // its access record grants control; otherwise nothing) or to stop (always).
  void requestPeerDiagnostics(const Uuid& peer, bool enabled);
  // Creates the diagnostics folder (0700) when missing, then shows it in the
  // desktop's file manager; when nothing shows it, the window's notice names
  // the folder.
  void revealDiagnostics();
  // The exchange, for the views: whether it was switched on here and which
  // peers this device asks.
  const PairedDiagnostics& diagnostics() const { return *diagnostics_; }

  void started() override { applyDiagnosticsDefaults(); }
  void authorizationChanged() override { diagnostics_->authorizationChanged(); }
  void peerConnected(const Uuid& peer, const Uuid&) override { diagnostics_->connected(peer); }
  void peerClosed(const Uuid& peer) override { diagnostics_->disconnected(peer); }
  void accessChanged(const Uuid& peer, const std::optional<WorkspaceAccess>& previous) override;
  bool receive(const Uuid& peer, const WireMessage& message, const ControlProtocolMessage& admitted) override;

private:
  bool mayActivate(const Uuid& peer) const;
  std::set<Uuid> defaultDiagnosticsPeers() const;
  void applyDiagnosticsDefaults();
  std::vector<Uuid> peerOrder() const;
  void scheduleTick();
  void tick();
  void armMeasurements(const std::map<Uuid, double>& deadlines);
  void startInputCollection();
  void folderNotShown(const std::filesystem::path& folder, const std::string& reason);

  std::unique_ptr<PairedDiagnostics> diagnostics_;
  // None without a desktop.
  std::unique_ptr<platform::FolderOpener> folderOpener_;
  UserDefaults* defaults_;
  std::optional<WorkspaceInstalledVersion> installedVersion_;
  Sources sources_;
  // The tick timer while diagnostics run, and the input measurements of the
  // current period.
  std::shared_ptr<WorkItem> timer_;
  Uuid inputGeneration_ = Uuid::random();
  std::map<Uuid, InputDiagnosticSnapshot> inputSnapshots_;
  bool inputCollecting_ = false;
  double inputCollectedAt_ = 0;
  std::optional<double> inputTickAt_;
};

}  // namespace quandrel

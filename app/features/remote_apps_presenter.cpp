#include "app/features/remote_apps_presenter.h"

#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <system_error>
#include <utility>

#include "engine/sharedwindows/remote_app_icon.h"
#include "engine/sharedwindows/remote_window_resize_state.h"
#include "runtime/atomic_file.h"
#include "runtime/file_descriptor.h"
#include "runtime/json.h"
#include "runtime/sha256.h"

namespace quandrel {

namespace {

// The input kinds a viewer sends that count as the person working in it:
// mouse-down (left, right, other) and key-down.
bool isInteraction(const InputPacket& input) {
  return input.type == 1 || input.type == 3 || input.type == 10 || input.type == 25;
}

// Key down, key up and modifier change: the events a keyboard layout
// accompanies.
bool isKeyboardEvent(const InputPacket& input) { return input.type == 10 || input.type == 11 || input.type == 12; }

}  // namespace

struct RemoteAppsPresenter::Entry {
  Uuid peer;
  std::string bundle;
  std::string key;
  std::string name;
  std::unique_ptr<platform::ChildProcess> process;
  std::unique_ptr<RemoteAppPipe> connection;
  std::map<std::uint32_t, RemoteApplicationWindow> descriptors;
  bool ready = false;
  std::optional<Bytes> icon;
  std::filesystem::path iconFile;
  std::set<std::uint32_t> suspended;
  std::optional<double> lastInteraction;

  void send(const RemoteAppLocalMessage& message, Bytes payload = {}) const {
    if (connection) connection->send(message, std::move(payload));
  }
};

RemoteAppsPresenter::RemoteAppsPresenter(Services services) : services_(std::move(services)) {}

RemoteAppsPresenter::~RemoteAppsPresenter() {
  for (const auto& [key, entry] : std::map(entries_)) close(entry->peer, entry->bundle);
}

std::string RemoteAppsPresenter::entryKey(const Uuid& peer, const std::string& bundle) {
  return peer.toString() + ":" + bundle;
}

std::string RemoteAppsPresenter::digest(const std::string& key) {
  return sha256Hex(std::string_view(key)).substr(0, kDigestCharacters);
}

std::filesystem::path RemoteAppsPresenter::folderOf(const Uuid& peer, const std::string& bundle) const {
  return services_.root / kFolder / digest(entryKey(peer, bundle));
}

bool RemoteAppsPresenter::current(const std::shared_ptr<Entry>& entry) const {
  const auto found = entries_.find(entry->key);
  return found != entries_.end() && found->second == entry;
}

// --- opening and closing ---

std::expected<void, RemoteAppsPresenter::OpenError> RemoteAppsPresenter::open(const Uuid& peer,
                                                                              const RemoteApplication& app,
                                                                              bool activate,
                                                                              const std::string& peerName) {
  const std::string key = entryKey(peer, app.id);
  if (const auto found = entries_.find(key);
      found != entries_.end() && found->second->process && found->second->process->running()) {
    services_.apps.open(app.id, peer, activate);
    if (activate) {
      setFocus(std::pair(key, 0u));
      found->second->send(RemoteAppLocalMessage(RemoteAppLocalMessage::kActivate));
    }
    return {};
  }
  if (!services_.processes || services_.viewerProgram.empty() || ::access(services_.viewerProgram.c_str(), X_OK) != 0) {
    return std::unexpected(OpenError::noViewer);
  }
  const std::filesystem::path folder = folderOf(peer, app.id);
  if (auto generated = generate(folder, key, app.name + " - " + peerName, peer, app.id); !generated) {
    return generated;
  }
  auto entry = std::make_shared<Entry>();
  entry->peer = peer;
  entry->bundle = app.id;
  entry->key = key;
  entry->name = app.name;
  entry->iconFile = services_.root / kFolder / (digest(key) + std::string(kIconCacheSuffix));
  if (const auto stale = entries_.find(key); stale != entries_.end()) close(peer, app.id);
  entries_[key] = entry;
  if (activate) setFocus(std::pair(key, 0u));
  if (auto started = start(entry, folder, activate); !started) {
    close(peer, app.id);
    return started;
  }
  services_.apps.open(app.id, peer, activate);
  return {};
}

// The folder is written afresh on every start; only the icon cache beside
// it lasts.
std::expected<void, RemoteAppsPresenter::OpenError> RemoteAppsPresenter::generate(const std::filesystem::path& folder,
                                                                                  const std::string& key,
                                                                                  const std::string& displayName,
                                                                                  const Uuid& peer,
                                                                                  const std::string& bundle) const {
  try {
    ensurePrivateDirectory(services_.root / kFolder);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    ensurePrivateDirectory(folder);
    const std::string windowClass = std::string(kWindowClassPrefix) + digest(key);
    json::Json metadata = json::Writer()
                              .set(kNameKey, displayName)
                              .set(kPeerKey, peer)
                              .set(kBundleKey, bundle)
                              .set(kWindowClassKey, windowClass)
                              .take();
    writeFileAtomically(folder / kMetadataFile, json::serializeBytes(metadata));
    std::optional<std::filesystem::path> icon;
    try {
      const Bytes cached = readFileBounded(services_.root / kFolder / (digest(key) + std::string(kIconCacheSuffix)),
                                           RemoteAppIcon::kMaximumBytes);
      if (RemoteAppIcon::acceptable(cached)) {
        writeFileAtomically(folder / kIconFile, cached);
        icon = folder / kIconFile;
      }
    } catch (const std::exception&) {
      // No usable icon yet: the viewer starts with the program's.
      if (auto own = services_.programIcon ? services_.programIcon() : std::nullopt) {
        writeFileAtomically(folder / kIconFile, *own);
        icon = folder / kIconFile;
      }
    }
    if (services_.desktopEntry) {
      ViewerDesktopEntry entry{
          .name = displayName,
          .exec = {services_.viewerProgram.string(), std::string(kViewerFolder), folder.string()},
          .icon = icon,
          .windowClass = windowClass,
      };
      if (auto text = services_.desktopEntry(entry)) writeFileAtomically(folder / kDesktopEntryFile, bytesOf(*text));
      entry.listed = true;
      if (auto text = services_.desktopEntry(entry); text && !services_.menuFolder.empty())
        listInMenus(windowClass, *text);
    }
  } catch (const std::exception& error) {
    logger_.error("Viewer folder could not be written: {}", {pub(error.what())});
    return std::unexpected(OpenError::files);
  }
  return {};
}

std::expected<void, RemoteAppsPresenter::OpenError> RemoteAppsPresenter::start(const std::shared_ptr<Entry>& entry,
                                                                               const std::filesystem::path& folder,
                                                                               bool activate) {
  int toViewer[2];
  int fromViewer[2];
  if (::pipe2(toViewer, O_CLOEXEC) != 0) return std::unexpected(OpenError::launch);
  FileDescriptor viewerInput(toViewer[0]);
  FileDescriptor programWriter(toViewer[1]);
  if (::pipe2(fromViewer, O_CLOEXEC) != 0) return std::unexpected(OpenError::launch);
  FileDescriptor programReader(fromViewer[0]);
  FileDescriptor viewerOutput(fromViewer[1]);

  platform::ChildProcesses::Launch launch;
  launch.program = services_.viewerProgram.string();
  launch.arguments = {std::string(kParentPipes)};
  if (!activate) launch.arguments.emplace_back(kBackground);
  launch.arguments.emplace_back(kViewerFolder);
  launch.arguments.push_back(folder.string());
  launch.standardInput = viewerInput.get();
  launch.standardOutput = viewerOutput.get();
  const std::weak_ptr<Entry> weak = entry;
  launch.onExit = [this, life = std::weak_ptr<const bool>(life_), weak](int) {
    if (life.lock()) ended(weak);
  };
  auto process = services_.processes->launch(std::move(launch));
  if (!process) {
    logger_.error("Viewer could not start: {}", {pub(process.error().reason)});
    return std::unexpected(OpenError::launch);
  }
  entry->process = std::move(*process);
  viewerInput.reset();
  viewerOutput.reset();
  entry->connection = std::make_unique<RemoteAppPipe>(std::move(programReader), std::move(programWriter),
                                                      services_.mainQueue);
  entry->connection->receive = [this, life = std::weak_ptr<const bool>(life_), weak](
                                   const RemoteAppLocalMessage& message, const Bytes&) {
    auto held = weak.lock();
    if (life.lock() && held && current(held)) receive(held, message);
  };
  entry->connection->onClosed = [this, life = std::weak_ptr<const bool>(life_), weak] {
    if (life.lock()) ended(weak);
  };
  entry->connection->start();
  logger_.notice("Viewer started pid={}", {pub(static_cast<std::int64_t>(entry->process->pid()))});
  return {};
}

// The viewer process ended or its pipe closed: the entry goes.
void RemoteAppsPresenter::ended(const std::weak_ptr<Entry>& weak) {
  auto entry = weak.lock();
  if (entry && current(entry)) close(entry->peer, entry->bundle);
}

void RemoteAppsPresenter::close(const Uuid& peer, const std::optional<std::string>& bundle) {
  for (const auto& [key, entry] : std::map(entries_)) {
    if (entry->peer != peer || (bundle && entry->bundle != *bundle)) continue;
    entries_.erase(key);
    if (focusedEntry_ && focusedEntry_->first == key) setFocus(std::nullopt);
    for (const auto& [window, descriptor] : entry->descriptors) services_.apps.closeWindow(window, peer);
    if (entry->connection) entry->connection->close();
    if (entry->process && entry->process->running()) entry->process->terminate(kTerminateGrace);
    services_.apps.closeApplication(entry->bundle, peer);
  }
}

// The menu entry is named by the window class (a digest), never by peer
// text; one that is a link is left alone.
void RemoteAppsPresenter::listInMenus(const std::string& windowClass, const std::string& text) const {
  const auto file = services_.menuFolder / (windowClass + std::string(kMenuEntrySuffix));
  std::error_code error;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(file, error))) {
    return logger_.error("Menu entry of a viewer is a symbolic link; left as it is");
  }
  try {
    if (!std::filesystem::is_directory(services_.menuFolder, error)) ensurePrivateDirectory(services_.menuFolder);
    writeFileAtomically(file, bytesOf(text));
  } catch (const std::exception& failure) {
    logger_.error("Menu entry of a viewer could not be written: {}", {pub(failure.what())});
  }
}

void RemoteAppsPresenter::forget(const Uuid& peer, const std::optional<std::string>& bundle) {
  close(peer, bundle);
  if (bundle) return removeGenerated(digest(entryKey(peer, *bundle)));
  // The peer's folders, by the peer their metadata names.
  std::error_code error;
  for (const auto& folder : std::filesystem::directory_iterator(services_.root / kFolder, error)) {
    if (!folder.is_directory(error) || folder.is_symlink(error)) continue;
    try {
      const Bytes bytes = readFileBounded(folder.path() / kMetadataFile, kMaximumMetadataBytes);
      const json::Json metadata = json::parse(ByteSpan(bytes));
      const auto named = json::Reader(metadata).optional<Uuid>(kPeerKey);
      if (named == peer) removeGenerated(folder.path().filename().string());
    } catch (const std::exception&) {
      // Not a folder of this peer's that can be told.
    }
  }
}

void RemoteAppsPresenter::removeGenerated(const std::string& digestText) const {
  std::error_code ignored;
  std::filesystem::remove_all(services_.root / kFolder / digestText, ignored);
  std::filesystem::remove(services_.root / kFolder / (digestText + std::string(kIconCacheSuffix)), ignored);
  if (services_.menuFolder.empty()) return;
  std::filesystem::remove(
      services_.menuFolder / (std::string(kWindowClassPrefix) + digestText + std::string(kMenuEntrySuffix)), ignored);
}

std::vector<RemoteApplication> RemoteAppsPresenter::openApplications(const Uuid& peer) const {
  std::vector<RemoteApplication> open;
  for (const auto& [key, entry] : entries_) {
    if (entry->peer == peer) open.push_back({entry->bundle, entry->name});
  }
  return open;
}

void RemoteAppsPresenter::setFocus(std::optional<std::pair<std::string, std::uint32_t>> focus) {
  const bool focused = focus.has_value();
  focusedEntry_ = std::move(focus);
  if (onWindowFocus) onWindowFocus(focused);
}

// --- messages from a viewer ---

void RemoteAppsPresenter::receive(const std::shared_ptr<Entry>& entry, const RemoteAppLocalMessage& message) {
  using M = RemoteAppLocalMessage;
  const bool known = message.windowID && entry->descriptors.contains(*message.windowID);
  const Uuid& peer = entry->peer;
  if (message.kind == M::kReady) return ready(entry);
  if (message.kind == M::kPresented) {
    if (!message.frame) return;
    services_.apps.presented(*message.frame, peer);
    if (message.geometry && message.diagnosticGeneration == diagnosticGeneration_ && services_.recordPresentation) {
      services_.recordPresentation(peer, diagnosticGeneration_, *message.frame, *message.geometry);
    }
  } else if (message.kind == M::kDecodeFailed) {
    if (message.frame) services_.apps.decodingFailed(*message.frame, peer, message.text == M::kCodecFailure);
  } else if (message.kind == M::kFocus) {
    if (!known) return;
    focusedEntry_ = std::pair(entry->key, *message.windowID);
    services_.apps.focus(*message.windowID, peer);
    if (onWindowFocus) onWindowFocus(true);
  } else if (message.kind == M::kBlur) {
    if (!message.windowID) return;
    services_.apps.blur(*message.windowID, peer);
    if (focusedEntry_ == std::pair(entry->key, *message.windowID)) setFocus(std::nullopt);
  } else if (message.kind == M::kInactive) {
    if (!focusedEntry_ || focusedEntry_->first != entry->key) return;
    services_.apps.blur(std::nullopt, peer);
    setFocus(std::nullopt);
  } else if (message.kind == M::kInput) {
    if (known && message.input) forwardInput(entry, *message.windowID, *message.input);
  } else if (message.kind == M::kResize) {
    if (known && message.size) services_.apps.resize(*message.windowID, peer, *message.size, message.resizeID);
  } else if (message.kind == M::kClose) {
    if (message.windowID && *message.windowID != 0 && onUserClosed) onUserClosed(peer, entry->bundle);
  } else if (message.kind == M::kQuit) {
    if (onUserClosed) onUserClosed(peer, entry->bundle);
  } else if (message.kind == M::kSuspend) {
    if (message.windowID) {
      entry->suspended.insert(*message.windowID);
      services_.apps.closeWindow(*message.windowID, peer);
    }
  } else if (message.kind == M::kResume) {
    if (known) {
      entry->suspended.erase(*message.windowID);
      services_.apps.viewWindow(entry->descriptors.at(*message.windowID), peer, RemoteViewQuality::best);
    }
  } else if (message.kind == M::kReopen) {
    services_.apps.open(entry->bundle, peer, true);
  }
}

void RemoteAppsPresenter::forwardInput(const std::shared_ptr<Entry>& entry, std::uint32_t window,
                                       const InputPacket& input) {
  if (isInteraction(input)) entry->lastInteraction = services_.clock.now();
  std::optional<std::string> layout;
  if (isKeyboardEvent(input) && layoutSyncOf(entry->peer) && services_.keyboardLayout) {
    layout = services_.keyboardLayout();
  }
  // The packet's fields and the window's focus are application sharing's to
  // check.
  services_.apps.input(input, window, entry->peer, layout);
}

bool RemoteAppsPresenter::layoutSyncOf(const Uuid& peer) const {
  const auto sync = layoutSync_.find(peer);
  return sync == layoutSync_.end() || sync->second;
}

void RemoteAppsPresenter::ready(const std::shared_ptr<Entry>& entry) {
  entry->ready = true;
  RemoteAppLocalMessage configuration(RemoteAppLocalMessage::kConfiguration);
  configuration.syncKeyboardLayout = layoutSyncOf(entry->peer);
  entry->send(configuration);
  std::vector<RemoteApplicationWindow> values;
  for (const auto& [id, window] : entry->descriptors) values.push_back(window);
  windows(entry->peer, entry->bundle, values, entry->icon);
}

// --- reports to the viewers ---

void RemoteAppsPresenter::windows(const Uuid& peer, const std::string& bundle,
                                  const std::vector<RemoteApplicationWindow>& values,
                                  const std::optional<Bytes>& icon) {
  const auto found = entries_.find(entryKey(peer, bundle));
  if (found == entries_.end()) return;
  const auto entry = found->second;
  std::set<std::uint32_t> previous;
  for (const auto& [id, window] : entry->descriptors) previous.insert(id);
  std::set<std::uint32_t> listed;
  for (const auto& window : values) listed.insert(window.id);
  for (auto id : previous) {
    if (listed.contains(id)) continue;
    RemoteAppLocalMessage closed(RemoteAppLocalMessage::kClosed);
    closed.windowID = id;
    entry->send(closed);
    services_.apps.closeWindow(id, peer);
  }
  entry->descriptors.clear();
  for (const auto& window : values) entry->descriptors[window.id] = window;
  if (icon && RemoteAppIcon::acceptable(*icon)) {
    // Badged, so the task bar tells the viewer from a local application.
    auto badged = services_.badge ? services_.badge(*icon) : std::nullopt;
    const Bytes& shown = badged && RemoteAppIcon::acceptable(*badged) ? *badged : *icon;
    entry->icon = *icon;
    try {
      writeFileAtomically(entry->iconFile, shown);
    } catch (const std::exception&) {
      // The cache only speeds up the next start.
    }
    RemoteAppLocalMessage message(RemoteAppLocalMessage::kIcon);
    message.text = bundle;
    entry->send(message, shown);
  }
  if (!entry->ready) return;
  std::erase_if(entry->suspended, [&](std::uint32_t id) { return !listed.contains(id); });
  sendWindows(entry, previous);
}

void RemoteAppsPresenter::sendWindows(const std::shared_ptr<Entry>& entry, const std::set<std::uint32_t>& previous) {
  if (entry->descriptors.empty()) {
    if (focusedEntry_ && focusedEntry_->first == entry->key) yieldInput();
    RemoteAppLocalMessage status(RemoteAppLocalMessage::kStatus);
    status.text = services_.noWindowText ? services_.noWindowText() : std::string();
    for (const auto& [key, other] : entries_) {
      if (other->peer == entry->peer) other->send(status);
    }
    return;
  }
  for (const auto& [id, window] : entry->descriptors) {
    RemoteAppLocalMessage message(RemoteAppLocalMessage::kWindow);
    message.window = window;
    message.focusNewWindow = RemoteWindowPresentation::focusNewDocument(previous.empty(), previous.contains(id),
                                                                        entry->lastInteraction, services_.clock.now());
    entry->send(message);
    if (!entry->suspended.contains(id)) services_.apps.viewWindow(window, entry->peer, RemoteViewQuality::best);
  }
}

void RemoteAppsPresenter::frame(const Uuid& peer, const RemoteApplicationWindow& window, const RemoteViewFrame& frame,
                                const Bytes& data) {
  const auto found = entries_.find(entryKey(peer, window.bundleID));
  if (found == entries_.end() || !found->second->ready) return;
  RemoteAppLocalMessage message(RemoteAppLocalMessage::kFrame);
  message.frame = frame;
  message.windowID = window.id;
  if (const auto deadline = diagnosticDeadlines_.find(peer);
      deadline != diagnosticDeadlines_.end() && deadline->second > services_.clock.now()) {
    message.diagnosticUntil = deadline->second;
    message.diagnosticGeneration = diagnosticGeneration_;
  }
  found->second->send(message, data);
}

std::shared_ptr<RemoteAppsPresenter::Entry> RemoteAppsPresenter::holding(const Uuid& peer, std::uint32_t window) const {
  for (const auto& [key, entry] : entries_) {
    if (entry->peer == peer && entry->descriptors.contains(window)) return entry;
  }
  return nullptr;
}

void RemoteAppsPresenter::resized(const Uuid& peer, std::uint32_t window, std::uint64_t sequence,
                                  const std::optional<RemoteApplicationWindow>& actual, bool succeeded) {
  const auto entry = holding(peer, window);
  if (!entry) return;
  if (actual) entry->descriptors[window] = *actual;
  RemoteAppLocalMessage message(RemoteAppLocalMessage::kResized);
  message.windowID = window;
  message.window = actual;
  message.resizeID = sequence;
  message.resizeSucceeded = succeeded;
  entry->send(message);
}

void RemoteAppsPresenter::windowEnded(const Uuid& peer, std::uint32_t window) {
  const auto entry = holding(peer, window);
  if (!entry) return;
  RemoteAppLocalMessage message(RemoteAppLocalMessage::kClosed);
  message.windowID = window;
  entry->send(message);
}

void RemoteAppsPresenter::focused(const Uuid& peer, std::uint32_t window, bool granted) {
  const auto entry = holding(peer, window);
  if (!entry) return;
  RemoteAppLocalMessage message(granted ? RemoteAppLocalMessage::kFocused : RemoteAppLocalMessage::kBlurred);
  message.windowID = window;
  entry->send(message);
  if (!granted && focusedEntry_ == std::pair(entry->key, window)) setFocus(std::nullopt);
}

void RemoteAppsPresenter::cursor(const Uuid& peer, std::uint32_t window, const RemoteCursorAppearance& appearance) {
  const auto entry = holding(peer, window);
  if (!entry) return;
  RemoteAppLocalMessage message(RemoteAppLocalMessage::kCursor);
  message.windowID = window;
  message.cursorAppearance = appearance;
  entry->send(message);
}

void RemoteAppsPresenter::yieldInput() {
  services_.apps.blur(std::nullopt, std::nullopt);
  if (focusedEntry_) {
    if (const auto found = entries_.find(focusedEntry_->first); found != entries_.end()) {
      RemoteAppLocalMessage message(RemoteAppLocalMessage::kBlurred);
      message.windowID = focusedEntry_->second;
      found->second->send(message);
    }
  }
  setFocus(std::nullopt);
}

bool RemoteAppsPresenter::synchronizesFocusedLayout() const {
  if (!focusedEntry_) return false;
  const auto found = entries_.find(focusedEntry_->first);
  return found != entries_.end() && layoutSyncOf(found->second->peer);
}

void RemoteAppsPresenter::configureDiagnostics(std::map<Uuid, double> deadlines, const Uuid& generation) {
  diagnosticDeadlines_ = std::move(deadlines);
  diagnosticGeneration_ = generation;
}

void RemoteAppsPresenter::setLayoutSync(bool enabled, const Uuid& peer) {
  const auto stored = layoutSync_.find(peer);
  if (stored != layoutSync_.end() && stored->second == enabled) return;
  layoutSync_[peer] = enabled;
  RemoteAppLocalMessage configuration(RemoteAppLocalMessage::kConfiguration);
  configuration.syncKeyboardLayout = enabled;
  for (const auto& [key, entry] : entries_) {
    if (entry->peer == peer) entry->send(configuration);
  }
}

}  // namespace quandrel

#include "platform/linux/clipboard/pasteboard_xcb.h"

#include <unistd.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/linux/clipboard/selection_content.h"
#include "platform/linux/clipboard/selection_owner.h"
#include "platform/linux/clipboard/selection_reader.h"
#include "platform/linux/xcb/xcb_connection.h"
#include "platform/pasteboard_watchers.h"

namespace quandrel::platform {

namespace {

constexpr std::string_view kName = "general";
// Reading another owner's target list and file list: more than any real one.
constexpr std::size_t kTargetListLimit = 64 * 1024;
constexpr std::size_t kUriListLimit = 16 * 1024 * 1024;

using Clock = std::chrono::steady_clock;

}  // namespace

// The pump-side participant and the state every call reads. Calls from the
// engines' threads take `mutex_` only for short moments; the transfers
// themselves run outside it, through the reader.
class PasteboardXcbCore final : public XcbConnection::Participant {
public:
  PasteboardXcbCore(const PasteboardXcb::Options& options, std::shared_ptr<XcbConnection> connection)
      : options_(options), connection_(std::move(connection)), reader_(options.patience), hostName_(hostName()) {}

  std::expected<void, PlatformError> start();
  void stop();

  std::int64_t changeCount() const { return changeCount_.load(); }
  std::size_t itemCount();
  std::vector<std::string> types(std::size_t item);
  Pasteboard::Read data(std::size_t item, std::string_view type, std::size_t maximumBytes);
  std::expected<void, PlatformError> write(std::vector<Pasteboard::Item> items);

  void waitForOwnerCheck();
  std::unique_ptr<Pasteboard::Watch> watchChanges(Executor& queue, std::function<void()> changed) {
    return watchers_.add(queue, std::move(changed));
  }

  void connected(XcbLink& link) override;
  void event(XcbLink& link, const xcb_generic_event_t& event) override;
  void disconnected() override;

private:
  // What a read sees: our own offer, or another owner's target names.
  struct View {
    std::int64_t count = -1;
    std::shared_ptr<const Offer> own;
    std::vector<std::string> targets;
    selection::ItemView items;
  };
  struct LinkState {
    std::shared_ptr<XcbLink> link;
    xcb_window_t window = XCB_WINDOW_NONE;
    SelectionAtoms atoms;
    std::vector<std::pair<xcb_atom_t, std::string>> tableTargets;
  };

  std::expected<void, PlatformError> setUp(XcbLink& link);
  std::optional<LinkState> linkState() const;
  View view();
  View foreignView(const LinkState& state, std::int64_t count);
  Pasteboard::Read fetch(const LinkState& state, std::string_view target, std::size_t maximumBytes);
  std::shared_ptr<const Offer> offerFor(XcbLink& link, std::vector<Pasteboard::Item> items);
  void ownerChanged(const xcb_xfixes_selection_notify_event_t& notify);
  void checkManager(std::shared_ptr<const Offer> own, std::uint64_t generation);
  bool offersAll(const LinkState& state, const Offer& own);
  // Every move of the change count is reported to the watches after it.
  void bump() {
    changeCount_.fetch_add(1);
    watchers_.notify();
  }

  // This computer's name, for the file URIs that name it as their host.
  static std::string hostName();

  const PasteboardXcb::Options options_;
  const std::shared_ptr<XcbConnection> connection_;
  std::unique_ptr<XcbConnection::Registration> registration_;
  SelectionReader reader_;
  const std::string hostName_;
  std::atomic<std::int64_t> changeCount_{0};
  PasteboardWatchers watchers_;
  std::uint8_t xfixesEvent_ = 0;  // pump thread

  mutable std::mutex mutex_;
  std::condition_variable setUpDone_;
  std::optional<std::expected<void, PlatformError>> setUpResult_;
  std::optional<LinkState> state_;
  std::unique_ptr<SelectionOwner> owner_;
  std::shared_ptr<const Offer> own_;
  Clock::time_point publishedAt_{};
  std::uint64_t generation_ = 0;
  bool checking_ = false;
  // Writes whose taking of the selection XFixes has not reported yet.
  int unseenWrites_ = 0;
  std::condition_variable checkDone_;
  std::thread checker_;
  View cache_;
};

std::string PasteboardXcbCore::hostName() {
  std::array<char, 256> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0) return {};
  return std::string(name.data());
}

std::expected<void, PlatformError> PasteboardXcbCore::start() {
  registration_ = connection_->addParticipant(*this);
  if (!registration_) return std::unexpected(PlatformError::failed("the X11 pasteboard's connection stopped"));
  std::unique_lock lock(mutex_);
  if (!setUpDone_.wait_for(lock, std::chrono::seconds(5), [this] { return setUpResult_.has_value(); })) {
    return std::unexpected(PlatformError::failed("the X display did not answer in time"));
  }
  return *setUpResult_;
}

void PasteboardXcbCore::stop() {
  registration_.reset();
  reader_.cancel();
  std::thread checker;
  {
    std::lock_guard lock(mutex_);
    checker = std::move(checker_);
  }
  if (checker.joinable()) checker.join();
  connection_->stop();
}

void PasteboardXcbCore::waitForOwnerCheck() {
  std::unique_lock lock(mutex_);
  checkDone_.wait(lock, [this] { return !checking_; });
}

void PasteboardXcbCore::connected(XcbLink& link) {
  auto result = setUp(link);
  if (!result) xcbLogger().error("X11 pasteboard unusable: {}", {pub(result.error().reason)});
  std::lock_guard lock(mutex_);
  if (!setUpResult_) setUpResult_ = result;
  setUpDone_.notify_all();
}

std::expected<void, PlatformError> PasteboardXcbCore::setUp(XcbLink& link) {
  const auto* xfixes = link.extension(&xcb_xfixes_id);
  if (xfixes == nullptr || xfixes->present == 0) {
    return std::unexpected(PlatformError::unavailable("the X server has no XFixes"));
  }
  auto version = link.reply(xcb_xfixes_query_version(link.get(), 5, 0), xcb_xfixes_query_version_reply);
  if (!version) return std::unexpected(platformError(version.error(), "XFixes"));
  LinkState state{connection_->link(), xcb_generate_id(link.get()), {}, {}};
  auto clipboard = link.atom("CLIPBOARD");
  auto targets = link.atom("TARGETS");
  auto timestamp = link.atom("TIMESTAMP");
  auto incr = link.atom("INCR");
  if (!state.link || !clipboard || !targets || !timestamp || !incr) {
    return std::unexpected(PlatformError::failed("the X server did not name the selection atoms"));
  }
  state.atoms = {*clipboard, *targets, *timestamp, *incr};
  auto names = selection::allTargets();
  names.push_back(selection::kCutSelectionTarget);
  for (auto name : names) {
    if (auto atom = link.atom(name)) state.tableTargets.emplace_back(*atom, std::string(name));
  }
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(link.get(), XCB_COPY_FROM_PARENT, state.window, link.root(), 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  xcb_xfixes_select_selection_input(link.get(), state.window, *clipboard,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  if (auto flushed = link.flush(); !flushed) return std::unexpected(platformError(flushed.error(), "X11 pasteboard"));
  xfixesEvent_ = xfixes->first_event;
  reader_.resume();
  std::lock_guard lock(mutex_);
  owner_ = std::make_unique<SelectionOwner>(state.atoms, options_.patience);
  state_ = std::move(state);
  bump();
  return {};
}

void PasteboardXcbCore::disconnected() {
  reader_.cancel();
  std::lock_guard lock(mutex_);
  state_.reset();
  owner_.reset();
  own_.reset();
  unseenWrites_ = 0;
  ++generation_;
  bump();
}

void PasteboardXcbCore::event(XcbLink& link, const xcb_generic_event_t& event) {
  if (reader_.event(event)) return;
  const std::uint8_t type = event.response_type & 0x7f;
  if (type == XCB_SELECTION_REQUEST && owner_) {
    owner_->request(link, reinterpret_cast<const xcb_selection_request_event_t&>(event));
  } else if (type == XCB_PROPERTY_NOTIFY && owner_) {
    owner_->propertyDeleted(link, reinterpret_cast<const xcb_property_notify_event_t&>(event));
  } else if (xfixesEvent_ != 0 && type == xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
    ownerChanged(reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event));
  }
}

// Pump thread. Our own taking of the selection was counted by `write`.
void PasteboardXcbCore::ownerChanged(const xcb_xfixes_selection_notify_event_t& notify) {
  std::lock_guard lock(mutex_);
  if (!state_ || notify.selection != state_->atoms.clipboard) return;
  if (notify.owner == state_->window) {
    if (owner_) owner_->setOwnedSince(notify.selection_timestamp);
    if (unseenWrites_ > 0) --unseenWrites_;
    return;
  }
  // The server reports owners in order: another owner reported before our
  // latest write's own report was replaced by that write.
  if (unseenWrites_ > 0) return;
  if (owner_) owner_->offer(nullptr);
  const std::uint64_t generation = ++generation_;
  const bool mayBeManager = own_ && notify.owner != XCB_WINDOW_NONE && !checking_ &&
                            Clock::now() - publishedAt_ <= options_.managerWindow;
  if (!mayBeManager) {
    own_.reset();
    return bump();
  }
  // Reads keep answering from our copy until the check decides.
  checking_ = true;
  if (checker_.joinable()) checker_.join();  // a finished check's thread
  checker_ = std::thread([this, own = own_, generation] { checkManager(own, generation); });
}

// Its own thread: the new owner is a clipboard manager keeping our content
// when it offers every target we offered with the same bytes. Its target
// list is asked first: reading a target of a new copy that does
// not fit our copy's size would leave an owner that answers one request at
// a time stuck in the chunked transfer we abandoned, and every later read of
// that copy unanswered.
void PasteboardXcbCore::checkManager(std::shared_ptr<const Offer> own, std::uint64_t generation) {
  bool same = false;
  if (auto state = linkState(); state && offersAll(*state, *own)) {
    same = std::ranges::all_of(*own, [&](const OfferedTarget& offered) {
      auto read = reader_.fetch(*state->link, state->window, state->atoms.clipboard, offered.target,
                                offered.data.size());
      return read.isPresent() && read.data == offered.data;
    });
  }
  std::lock_guard lock(mutex_);
  checking_ = false;
  checkDone_.notify_all();
  if (generation != generation_) return;
  if (same) {
    xcbLogger().info("A clipboard manager keeps our clipboard content", {});
    return;
  }
  own_.reset();
  bump();
}

// Whether the current owner lists every target of `own`.
bool PasteboardXcbCore::offersAll(const LinkState& state, const Offer& own) {
  auto list = reader_.fetch(*state.link, state.window, state.atoms.clipboard, state.atoms.targets, kTargetListLimit);
  if (!list.isPresent()) return false;
  std::vector<xcb_atom_t> listed(list.data.size() / 4);
  std::memcpy(listed.data(), list.data.data(), listed.size() * 4);
  return std::ranges::all_of(own, [&](const OfferedTarget& offered) {
    return std::ranges::find(listed, offered.target) != listed.end();
  });
}

std::optional<PasteboardXcbCore::LinkState> PasteboardXcbCore::linkState() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::shared_ptr<const Offer> PasteboardXcbCore::offerFor(XcbLink& link, std::vector<Pasteboard::Item> items) {
  auto offer = std::make_shared<Offer>();
  for (auto& [target, data] : selection::targetsForItems(std::move(items))) {
    auto atom = link.atom(target);
    if (!atom) return nullptr;
    // Each target is answered in a property of its own type.
    offer->push_back({target, *atom, *atom, std::move(data)});
  }
  return offer;
}

// The items' bytes move into the offer: a large picture is not copied again.
std::expected<void, PlatformError> PasteboardXcbCore::write(std::vector<Pasteboard::Item> items) {
  auto state = linkState();
  if (!state) return std::unexpected(PlatformError::unavailable("no X display"));
  auto offer = offerFor(*state->link, std::move(items));
  if (!offer) return std::unexpected(PlatformError::failed("the X display is gone"));
  std::shared_ptr<const Offer> previous;
  {
    std::lock_guard lock(mutex_);
    if (!owner_) return std::unexpected(PlatformError::unavailable("no X display"));
    previous = std::exchange(own_, offer);
    owner_->offer(offer);
    publishedAt_ = Clock::now();
    ++generation_;
    ++unseenWrites_;
  }
  const auto& link = *state->link;
  xcb_set_selection_owner(link.get(), state->window, state->atoms.clipboard, XCB_CURRENT_TIME);
  auto owner = link.reply(xcb_get_selection_owner(link.get(), state->atoms.clipboard), xcb_get_selection_owner_reply);
  if (!owner || (*owner)->owner != state->window) {
    std::lock_guard lock(mutex_);
    if (unseenWrites_ > 0) --unseenWrites_;
    if (own_ == offer) own_ = previous;
    if (owner_) owner_->offer(own_);
    return std::unexpected(PlatformError::failed("the X server did not give us the clipboard"));
  }
  bump();
  return {};
}

PasteboardXcbCore::View PasteboardXcbCore::view() {
  const std::int64_t count = changeCount();
  auto state = linkState();
  std::shared_ptr<const Offer> own;
  {
    std::lock_guard lock(mutex_);
    own = own_;
    if (!own && cache_.count == count) return cache_;
  }
  View view{count, own, {}, {}};
  if (own) {
    selection::CopiedList files;
    for (const auto& offered : *own) {
      view.targets.push_back(offered.name);
      if (offered.name == selection::kUriListTarget) files.entries = selection::uriListEntries(offered.data);
    }
    view.items = selection::viewOf(view.targets, files);
    return view;
  }
  if (!state) return view;
  view = foreignView(*state, count);
  std::lock_guard lock(mutex_);
  cache_ = view;
  return view;
}

// Another owner's targets and file list, as of change `count`.
PasteboardXcbCore::View PasteboardXcbCore::foreignView(const LinkState& state, std::int64_t count) {
  View view{count, nullptr, {}, {}};
  auto list = reader_.fetch(*state.link, state.window, state.atoms.clipboard, state.atoms.targets, kTargetListLimit);
  if (!list.isPresent()) return view;
  for (std::size_t at = 0; at + 4 <= list.data.size(); at += 4) {
    xcb_atom_t atom;
    std::memcpy(&atom, list.data.data() + at, 4);
    const auto known = std::ranges::find(state.tableTargets, atom, &std::pair<xcb_atom_t, std::string>::first);
    if (known != state.tableTargets.end()) view.targets.push_back(known->second);
  }
  const auto read = [&](std::string_view target) -> std::optional<Bytes> {
    auto body = fetch(state, target, kUriListLimit);
    if (!body.isPresent()) return std::nullopt;
    return std::move(body.data);
  };
  const auto files = selection::copiedFilesOf(view.targets, read, hostName_);
  view.items = selection::viewOf(view.targets, files.value_or(selection::CopiedList{}));
  return view;
}

Pasteboard::Read PasteboardXcbCore::fetch(const LinkState& state, std::string_view target,
                                          std::size_t maximumBytes) {
  const auto known = std::ranges::find(state.tableTargets, target, &std::pair<xcb_atom_t, std::string>::second);
  if (known == state.tableTargets.end()) return {};
  return reader_.fetch(*state.link, state.window, state.atoms.clipboard, known->first, maximumBytes);
}

std::size_t PasteboardXcbCore::itemCount() { return view().items.types.size(); }

std::vector<std::string> PasteboardXcbCore::types(std::size_t item) {
  auto items = view().items;
  return item < items.types.size() ? items.types[item] : std::vector<std::string>{};
}

Pasteboard::Read PasteboardXcbCore::data(std::size_t item, std::string_view type, std::size_t maximumBytes) {
  using Status = Pasteboard::Read::Status;
  const View current = view();
  const auto& items = current.items;
  if (item >= items.types.size() || std::ranges::find(items.types[item], type) == items.types[item].end()) return {};
  if (!selection::readable(type)) return {};
  auto bounded = [maximumBytes](Bytes data) -> Pasteboard::Read {
    if (data.size() > maximumBytes) return {Status::tooLarge, {}};
    return {Status::present, std::move(data)};
  };
  if (type == pasteboard_type::kFileUrl) {
    if (item >= items.urls.size()) return {};
    return bounded(Bytes(items.urls[item].begin(), items.urls[item].end()));
  }
  if (type == pasteboard_type::kFilesCut) return {Status::present, {}};
  auto state = linkState();
  for (auto target : selection::targetsOf(type)) {
    if (std::ranges::find(current.targets, target) == current.targets.end()) continue;
    if (current.own) {
      const auto found = std::ranges::find(*current.own, target, &OfferedTarget::name);
      return bounded(found->data);
    }
    if (!state) return {};
    if (auto read = fetch(*state, target, maximumBytes); read.status != Status::absent) return read;
  }
  return {};
}

Created<PasteboardXcb> PasteboardXcb::make(const Options& options) {
  auto connection = XcbConnection::open(options.display, "pasteboard");
  if (!connection) return std::unexpected(connection.error());
  auto core = std::make_shared<PasteboardXcbCore>(options, *connection);
  if (auto started = core->start(); !started) {
    core->stop();
    return std::unexpected(started.error());
  }
  return std::unique_ptr<PasteboardXcb>(new PasteboardXcb(std::move(core)));
}

PasteboardXcb::~PasteboardXcb() { core_->stop(); }

std::string PasteboardXcb::name() const { return std::string(kName); }
std::int64_t PasteboardXcb::changeCount() { return core_->changeCount(); }
std::size_t PasteboardXcb::itemCount() { return core_->itemCount(); }
std::vector<std::string> PasteboardXcb::types(std::size_t item) { return core_->types(item); }
Pasteboard::Read PasteboardXcb::data(std::size_t item, std::string_view type, std::size_t maximumBytes) {
  return core_->data(item, type, maximumBytes);
}
std::expected<void, PlatformError> PasteboardXcb::write(std::vector<Item> items) {
  return core_->write(std::move(items));
}
Created<Pasteboard::Watch> PasteboardXcb::watchChanges(Executor& queue, std::function<void()> changed) {
  return core_->watchChanges(queue, std::move(changed));
}
void PasteboardXcb::waitForOwnerCheck() { core_->waitForOwnerCheck(); }

}  // namespace quandrel::platform

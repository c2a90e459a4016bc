#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/pasteboard.h"
#include "platform/pasteboard_watchers.h"

namespace quandrel::platform {

// An in-memory general pasteboard. A test plays another program's copy with
// `copy`, reads what was published with `content`, and turns knobs: refused
// writes, types offered but not readable, a hook that runs before every
// call (to change the content between two calls of a reader, or to count
// calls), and whether it offers a change watch. Safe from any thread; the
// hook runs without the fake's lock held.
//
// Change watch: unavailable (a backend without a change event) until
// `offerChangeWatch`; then every change, a copy or a write, posts one call
// to every watch from the thread that made it, after the count has moved,
// and `reportChange` posts one without a change.
class FakePasteboard final : public Pasteboard {
public:
  static constexpr std::string_view kName = "general";

  explicit FakePasteboard(std::int64_t changeCount = 1) : changeCount_(changeCount) {}

  std::string name() const override { return std::string(kName); }
  std::int64_t changeCount() override;
  std::size_t itemCount() override;
  std::vector<std::string> types(std::size_t item) override;
  Read data(std::size_t item, std::string_view type, std::size_t maximumBytes) override;
  std::expected<void, PlatformError> write(std::vector<Item> items) override;
  Created<Watch> watchChanges(Executor& queue, std::function<void()> changed) override;

  // --- test knobs ---
  // Another program's copy: replaces the content, counts one change and
  // makes every type readable again.
  void copy(std::vector<Item> items);
  // Plain text in one item, as copied by another program.
  void copyText(std::string_view text);
  // `type` stays among the types of `item` but reads as absent (until the
  // next copy or write).
  void makeUnreadable(std::size_t item, std::string type);
  // While set, writes fail and leave the content as it was.
  void refuseWrites(bool refuse);
  // Runs before each call with the call's name ("changeCount", "itemCount",
  // "types", "data", "write").
  void setHook(std::function<void(std::string_view call)> hook);
  // Whether `watchChanges` gives a watch (false at first).
  void offerChangeWatch(bool offer);
  // Every watch hears a report, the pasteboard unchanged.
  void reportChange();

  // --- records ---
  std::vector<Item> content() const;
  // The data of the first item offering `type`, if any.
  std::optional<Bytes> firstData(std::string_view type) const;
  int writeCount() const;
  int refusedWriteCount() const;
  // The largest read limit asked for so far.
  std::size_t largestReadLimit() const;
  // How many watches are running.
  std::size_t watchCount() const;

private:
  void callHook(std::string_view call);

  mutable std::mutex mutex_;
  std::int64_t changeCount_;
  std::vector<Item> items_;
  std::set<std::pair<std::size_t, std::string>> unreadable_;
  bool refuseWrites_ = false;
  int writes_ = 0;
  int refusedWrites_ = 0;
  std::size_t largestReadLimit_ = 0;
  std::function<void(std::string_view)> hook_;
  bool offersWatch_ = false;
  PasteboardWatchers watchers_;
};

}  // namespace quandrel::platform

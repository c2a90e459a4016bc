#include "engine/input/keyboard_layout_monitor.h"

#include "engine/input/input_source_shortcuts.h"
#include "engine/wire/records/keyboard_layout.h"

namespace quandrel {

std::shared_ptr<KeyboardLayoutMonitor> KeyboardLayoutMonitor::make(Services services) {
  std::shared_ptr<KeyboardLayoutMonitor> monitor(new KeyboardLayoutMonitor(std::move(services)));
  if (monitor->services_.sources && monitor->services_.hotKeys) monitor->observe();
  return monitor;
}

KeyboardLayoutMonitor::~KeyboardLayoutMonitor() {
  if (shortcutRefresh_) shortcutRefresh_->cancel();
  if (reconciliation_) reconciliation_->cancel();
}

void KeyboardLayoutMonitor::observe() {
  refreshShortcuts();
  shortcutRefresh_ = repeat(kShortcutRefreshInterval, &KeyboardLayoutMonitor::refreshShortcuts);
  auto watch = services_.sources->watchCurrent([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->refresh(false);
  });
  if (watch) observer_ = std::move(*watch);
}

std::shared_ptr<WorkItem> KeyboardLayoutMonitor::repeat(double interval, Tick tick) {
  auto item = std::make_shared<WorkItem>();
  schedule(item, interval, tick);
  return item;
}

void KeyboardLayoutMonitor::schedule(std::shared_ptr<WorkItem> item, double interval, Tick tick) {
  services_.scheduler.after(interval, [weak = weak_from_this(), item, interval, tick, &main = services_.mainQueue] {
    if (item->isCancelled()) return;
    main.async([weak, item, interval, tick] {
      auto self = weak.lock();
      if (!self || item->isCancelled()) return;
      (self.get()->*tick)();
      if (!item->isCancelled()) self->schedule(item, interval, tick);
    });
  });
}

void KeyboardLayoutMonitor::refreshShortcuts() { InputSourceShortcuts::shared().refresh(*services_.hotKeys); }

void KeyboardLayoutMonitor::refresh(bool force) {
  auto id = services_.readCurrent ? services_.readCurrent() : std::nullopt;
  if (!id || !KeyboardLayout::validIdentifier(*id)) return;
  if (!force && id == lastObserved_) return;
  lastObserved_ = id;
  if (onChange) onChange(*id);
}

void KeyboardLayoutMonitor::setControlling(bool controlling) {
  if (reconciliation_) reconciliation_->cancel();
  reconciliation_.reset();
  if (!controlling) return;
  refresh(true);
  reconciliation_ = repeat(kReconciliationInterval, &KeyboardLayoutMonitor::poll);
}

}  // namespace quandrel

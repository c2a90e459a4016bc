#include "platform/linux/dbus/dbus_blocking_call.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace quandrel::platform {

namespace {

// The replies, filled on the bus thread, read by the waiting caller.
struct Answers {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::optional<DbusReply>> replies;
  std::size_t missing = 0;
};

}  // namespace

std::vector<DbusReply> callAllAndWait(DbusConnection& connection, std::vector<DbusMethodCall> calls) {
  if (connection.onBusThread()) {
    return std::vector<DbusReply>(
        calls.size(), std::unexpected(DbusError{kDbusErrorNoReply, "a blocking call on the bus thread"}));
  }
  auto answers = std::make_shared<Answers>();
  answers->replies.resize(calls.size());
  answers->missing = calls.size();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    connection.call(std::move(calls[i]), [answers, i](const DbusReply& reply) {
      std::lock_guard lock(answers->mutex);
      answers->replies[i] = reply;
      --answers->missing;
      answers->arrived.notify_all();
    });
  }
  std::unique_lock lock(answers->mutex);
  answers->arrived.wait(lock, [&] { return answers->missing == 0; });
  std::vector<DbusReply> replies;
  for (auto& reply : answers->replies) replies.push_back(std::move(*reply));
  return replies;
}

DbusReply callAndWait(DbusConnection& connection, DbusMethodCall call) {
  std::vector<DbusMethodCall> calls;
  calls.push_back(std::move(call));
  return std::move(callAllAndWait(connection, std::move(calls)).front());
}

}  // namespace quandrel::platform

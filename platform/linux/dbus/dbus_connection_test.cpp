#include "platform/linux/dbus/dbus_connection.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

// The connection's behaviour where no bus can be reached; with a bus daemon
// see dbus_connection_integration_test.cpp.

namespace quandrel::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kNowhere = "unix:path=/nonexistent/quandrel-test-bus";

// Waits for the one reply a call gives.
class ReplyBox {
public:
  std::function<void(const DbusReply&)> callback() {
    return [this](const DbusReply& reply) {
      std::lock_guard lock(mutex_);
      reply_ = reply;
      thread_ = std::this_thread::get_id();
      ++count_;
      arrived_.notify_all();
    };
  }
  std::optional<DbusReply> wait() {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, 15s, [&] { return reply_.has_value(); });
    return reply_;
  }
  std::thread::id thread() {
    std::lock_guard lock(mutex_);
    return thread_;
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::optional<DbusReply> reply_;
  std::thread::id thread_;
  int count_ = 0;
};

DbusMethodCall listNames() {
  return {.destination = kDbusService, .path = kDbusPath, .interface = kDbusInterface, .member = "ListNames"};
}

TEST(DbusConnection, CallsFailAtOnceOnTheBusThreadWithoutABus) {
  auto connection = DbusConnection::open(kNowhere);
  ReplyBox box;
  connection->call(listNames(), box.callback());
  auto reply = box.wait();
  ASSERT_TRUE(reply);
  ASSERT_FALSE(*reply);
  EXPECT_EQ(reply->error().name, kDbusErrorDisconnected);
  EXPECT_EQ(box.thread(), connection->busThread());
}

TEST(DbusConnection, CallsAfterStopFailOnTheCallingThreadExactlyOnce) {
  auto connection = DbusConnection::open(kNowhere);
  connection->stop();
  connection->stop();
  ReplyBox box;
  connection->call(listNames(), box.callback());
  EXPECT_EQ(box.count(), 1);
  EXPECT_EQ(box.thread(), std::this_thread::get_id());
  EXPECT_EQ(box.wait()->error().name, kDbusErrorDisconnected);
}

TEST(DbusConnection, InvalidSubscriptionsAreRefused) {
  auto connection = DbusConnection::open(kNowhere);
  auto signals = connection->subscribe({.member = "Bad'Member"}, [](const DbusSignal&) {});
  ASSERT_FALSE(signals);
  EXPECT_EQ(signals.error().name, kDbusErrorInvalidArgs);
  EXPECT_FALSE(connection->watchName("not a name", [](const auto&) {}));
}

TEST(DbusConnection, SubscriptionsMayOutliveTheirConnection) {
  auto connection = DbusConnection::open(kNowhere);
  auto name = connection->watchName("org.freedesktop.hostname1", [](const auto&) {});
  auto up = connection->watchConnection([](bool) {});
  ASSERT_TRUE(name);
  connection.reset();
  name->reset();
  up.reset();
}

TEST(DbusConnection, TheLastHolderMayLetGoOnTheBusThread) {
  auto connection = DbusConnection::open(kNowhere);
  std::mutex mutex;
  std::condition_variable done;
  bool released = false;
  // The call's callback holds the last reference once the test drops its own.
  auto held = std::make_shared<std::shared_ptr<DbusConnection>>(connection);
  connection->call(listNames(), [&, held](const DbusReply&) mutable {
    std::lock_guard lock(mutex);
    held->reset();
    released = true;
    done.notify_all();
  });
  connection.reset();
  std::unique_lock lock(mutex);
  EXPECT_TRUE(done.wait_for(lock, 15s, [&] { return released; }));
}

}  // namespace
}  // namespace quandrel::platform

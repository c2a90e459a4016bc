#include "platform/linux/xcb/local_activity_xcb.h"

#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/testing/child_process.h"
#include "platform/linux/testing/x_display_test.h"
#include "platform/linux/xcb/x_keycodes_test_support.h"

// Local activity as a person at the display makes it: input of a device of
// its own is seen, while this program's injector (the XTEST devices) is not.

namespace quandrel::platform {
namespace {

using testing::waitUntil;
using testing::XClient;

constexpr std::chrono::milliseconds kQuiet{300};

// Makes a master device pair of its own ("Local"), standing in for a
// person's mouse and keyboard, and points the client's XTEST input at it:
// its events then come from that pair's XTEST devices, not the injector's.
bool useOwnDevices(XClient& client) {
  constexpr char kName[] = "Local";
  constexpr std::size_t kNameLength = sizeof(kName) - 1;
  std::vector<std::uint8_t> change(sizeof(xcb_input_add_master_t) + ((kNameLength + 3) & ~std::size_t{3}), 0);
  auto* add = reinterpret_cast<xcb_input_add_master_t*>(change.data());
  add->type = XCB_INPUT_HIERARCHY_CHANGE_TYPE_ADD_MASTER;
  add->len = static_cast<std::uint16_t>(change.size() / 4);
  add->name_len = kNameLength;
  add->send_core = 1;
  add->enable = 1;
  std::memcpy(change.data() + sizeof(xcb_input_add_master_t), kName, kNameLength);
  std::free(xcb_input_xi_query_version_reply(client.get(), xcb_input_xi_query_version(client.get(), 2, 2), nullptr));
  auto* error = xcb_request_check(
      client.get(), xcb_input_xi_change_hierarchy_checked(
                        client.get(), 1, reinterpret_cast<const xcb_input_hierarchy_change_t*>(change.data())));
  if (error != nullptr) {
    std::free(error);
    return false;
  }
  auto* devices = xcb_input_xi_query_device_reply(
      client.get(), xcb_input_xi_query_device(client.get(), XCB_INPUT_DEVICE_ALL_MASTER), nullptr);
  if (devices == nullptr) return false;
  std::uint16_t pointer = 0;
  for (auto it = xcb_input_xi_query_device_infos_iterator(devices); it.rem > 0; xcb_input_xi_device_info_next(&it)) {
    const std::string name(xcb_input_xi_device_info_name(it.data), xcb_input_xi_device_info_name_length(it.data));
    if (it.data->type == XCB_INPUT_DEVICE_TYPE_MASTER_POINTER && name == "Local pointer") pointer = it.data->deviceid;
  }
  std::free(devices);
  if (pointer == 0) return false;
  error = xcb_request_check(client.get(),
                            xcb_input_xi_set_client_pointer_checked(client.get(), XCB_WINDOW_NONE, pointer));
  std::free(error);
  return error == nullptr;
}

class LocalActivityXcbTest : public testing::XDisplayTest {
protected:
  void SetUp() override {
    XDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    person_.emplace(displayName());
    ASSERT_TRUE(person_->ok());
    auto activity = LocalActivityXcb::make(displayName());
    ASSERT_TRUE(activity.has_value()) << activity.error().reason;
    activity_ = std::move(*activity);
  }
  void TearDown() override {
    activity_.reset();
    person_.reset();
    XDisplayTest::TearDown();
  }

  void move(std::int16_t x, std::int16_t y) {
    xcb_test_fake_input(person_->get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, person_->root(), x, y, 0);
    person_->sync();
  }
  void tap(std::uint8_t keycode) {
    for (auto type : {XCB_KEY_PRESS, XCB_KEY_RELEASE})
      xcb_test_fake_input(person_->get(), type, keycode, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    person_->sync();
  }
  std::unique_ptr<LocalActivity::Watch> watch(std::atomic<int>& count) {
    auto made = activity_->watch([&count] { ++count; });
    EXPECT_TRUE(made.has_value());
    return made ? std::move(*made) : nullptr;
  }

  std::optional<XClient> person_;
  std::unique_ptr<LocalActivityXcb> activity_;
};

TEST_F(LocalActivityXcbTest, SeesLocalInputButNotTheInjector) {
  std::atomic<int> count = 0;
  auto watching = watch(count);
  move(10, 10);
  tap(kXA);
  EXPECT_FALSE(waitUntil([&] { return count > 0; }, kQuiet));

  ASSERT_TRUE(useOwnDevices(*person_));
  move(40, 40);
  ASSERT_TRUE(waitUntil([&] { return count > 0; }));
  const int afterMotion = count;
  tap(kXA);
  ASSERT_TRUE(waitUntil([&] { return count > afterMotion; }));

  watching.reset();
  const int stopped = count;
  move(80, 80);
  EXPECT_FALSE(waitUntil([&] { return count > stopped; }, kQuiet));
}

TEST_F(LocalActivityXcbTest, LosingTheDisplayCountsAsActivity) {
  std::atomic<int> count = 0;
  auto watching = watch(count);
  person_.reset();
  display().end();
  EXPECT_TRUE(waitUntil([&] { return count > 0; }));
}

}  // namespace
}  // namespace quandrel::platform

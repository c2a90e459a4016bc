#include "engine/pointer/client_cursor_geometry.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(ClientCursorGeometry, FitsTheRemoteDisplayCentredInTheSource) {
  struct Case {
    const char* name;
    Size remote;
    DisplayPacket source;
    RemoteScreenScaling scaling;
    DisplayPacket fitted;
  };
  const Case cases[] = {
      {"wider remote, scaled down", {1920, 1080}, {100, 0, 1440, 900}, RemoteScreenScaling::fit,
       {100, 45, 1440, 810}},
      {"smaller remote, scaled up to fit", {720, 450}, {0, 0, 1440, 900}, RemoteScreenScaling::fit,
       {0, 0, 1440, 900}},
      {"smaller remote at original size", {720, 450}, {0, 0, 1440, 900}, RemoteScreenScaling::original,
       {360, 225, 720, 450}},
      {"no remote size", {0, 1080}, {0, 0, 1440, 900}, RemoteScreenScaling::fit, {}},
      {"non-finite source", {1920, 1080}, {0, 0, 1440, std::nan("")}, RemoteScreenScaling::fit, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClientCursorGeometry::fittedRect(c.remote, c.source, c.scaling), c.fitted) << c.name;
  }
}

}  // namespace
}  // namespace quandrel

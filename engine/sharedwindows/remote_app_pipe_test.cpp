#include "engine/sharedwindows/remote_app_pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "ipc/frame_io.h"
#include "runtime/main_queue.h"

namespace quandrel {
namespace {

// Two ends wired to each other, as the program and a viewer are.
struct RemoteAppPipeTest : ::testing::Test {
  DrainableMainQueue main;
  std::unique_ptr<RemoteAppPipe> program;
  std::unique_ptr<RemoteAppPipe> viewer;
  std::vector<std::pair<RemoteAppLocalMessage, Bytes>> atViewer;
  bool viewerClosed = false;

  void SetUp() override {
    int toViewer[2];
    int toProgram[2];
    ASSERT_EQ(::pipe2(toViewer, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(toProgram, O_CLOEXEC), 0);
    program = std::make_unique<RemoteAppPipe>(FileDescriptor(toProgram[0]), FileDescriptor(toViewer[1]), main);
    viewer = std::make_unique<RemoteAppPipe>(FileDescriptor(toViewer[0]), FileDescriptor(toProgram[1]), main);
    viewer->receive = [this](const RemoteAppLocalMessage& message, const Bytes& payload) {
      atViewer.emplace_back(message, payload);
    };
    viewer->onClosed = [this] { viewerClosed = true; };
    viewer->start();
    program->start();
  }

  template <typename Done>
  void drainUntil(Done done) {
    for (int i = 0; i < 500 && !done(); ++i) main.waitAndDrain(0.01);
  }
};

TEST_F(RemoteAppPipeTest, MessagesAndPayloadsArriveAndTheEndIsReportedOnce) {
  RemoteAppLocalMessage status(RemoteAppLocalMessage::kStatus);
  status.text = "Open a window";
  program->send(status);
  RemoteAppLocalMessage frame(RemoteAppLocalMessage::kFrame);
  frame.windowID = 9;
  program->send(frame, Bytes{1, 2, 3});
  drainUntil([&] { return atViewer.size() == 2; });
  ASSERT_EQ(atViewer.size(), 2u);
  EXPECT_EQ(atViewer[0].first, status);
  EXPECT_EQ(atViewer[1].second, (Bytes{1, 2, 3}));

  program->close();
  drainUntil([&] { return viewerClosed; });
  EXPECT_TRUE(viewerClosed);
}

TEST_F(RemoteAppPipeTest, AMessageThatCannotBeEncodedIsDroppedAndTheChannelStaysOpen) {
  RemoteAppLocalMessage bad(RemoteAppLocalMessage::kFrame);
  bad.diagnosticUntil = std::numeric_limits<double>::quiet_NaN();
  program->send(bad);
  program->send(RemoteAppLocalMessage(RemoteAppLocalMessage::kStop));
  drainUntil([&] { return !atViewer.empty(); });
  ASSERT_EQ(atViewer.size(), 1u);
  EXPECT_EQ(atViewer[0].first.kind, RemoteAppLocalMessage::kStop);
  EXPECT_FALSE(viewerClosed);
}

}  // namespace
}  // namespace quandrel

#pragma once

// One virtual display (Xvfb) and one QApplication on it for a whole test
// program: Qt allows one application per process, and widgets need it from
// the first test to the last. Each test file of a program asks for it:
//
//   [[maybe_unused]] const bool kMyFileDisplay = useQtDisplayEnvironment("my_tests");
//
// (it is registered once, however many files ask) and each test skips with
// problem() unless ready().

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/linux/testing/virtual_display.h"
#include "runtime/main_queue.h"

namespace quandrel::testing {

class QtDisplayEnvironment final : public ::testing::Environment {
public:
  explicit QtDisplayEnvironment(std::string programName) : programName_(std::move(programName)) {}

  void SetUp() override {
    if (!xvfbInstalled()) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "quandrel-qt-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    std::string problem;
    display_ = std::make_unique<VirtualDisplay>(folder_, problem);
    if (!problem.empty()) {
      problem_ = problem;
      return;
    }
    ::setenv("DISPLAY", display_->name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    argv_[0] = programName_.data();
    application_ = std::make_unique<QApplication>(argc_, argv_);
    QApplication::setQuitOnLastWindowClosed(false);
  }

  void TearDown() override {
    application_.reset();
    display_.reset();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  static bool ready() { return application_ != nullptr; }
  static std::string problem() { return problem_.empty() ? "Xvfb is not installed" : problem_; }

private:
  std::string programName_;
  // QApplication keeps references to both for its whole life.
  int argc_ = 1;
  char* argv_[2] = {nullptr, nullptr};
  std::filesystem::path folder_;
  std::unique_ptr<VirtualDisplay> display_;
  static inline std::unique_ptr<QApplication> application_;
  static inline std::string problem_;
};

// Runs Qt's events and `mainQueue`'s work until `done()` holds; false after
// ten seconds without.
template <typename Done>
bool runEventsUntil(DrainableMainQueue& mainQueue, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    mainQueue.drain();
  }
  return true;
}

// Registers the environment for this test program on the first call; later
// calls change nothing. True.
inline bool useQtDisplayEnvironment(const std::string& programName) {
  static const bool registered = ::testing::AddGlobalTestEnvironment(new QtDisplayEnvironment(programName)) != nullptr;
  return registered;
}

}  // namespace quandrel::testing

#pragma once

// Follows a program's log file as it grows, for the whole-program
// benchmarks: reads only what was appended since it last looked, so it can
// look every few milliseconds without costing the programs much.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace quandrel::bench {

class LogWatch {
public:
  explicit LogWatch(std::filesystem::path file) : file_(std::move(file)) {
    std::error_code error;
    offset_ = std::filesystem::file_size(file_, error);
    if (error) offset_ = 0;
  }

  // The whole lines appended since the last look (a line cut in the middle
  // is read again next time).
  std::string appended() {
    std::ifstream in(file_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto lineEnd = text.rfind('\n');
    if (lineEnd == std::string::npos) return {};
    offset_ += lineEnd + 1;
    text.resize(lineEnd + 1);
    return text;
  }

  // Whether `line` was appended since the watch began, looking every 2 ms
  // until the patience runs out.
  bool await(const std::string& line, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (true) {
      if (appended().find(line) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

private:
  std::filesystem::path file_;
  std::uintmax_t offset_ = 0;
};

}  // namespace quandrel::bench

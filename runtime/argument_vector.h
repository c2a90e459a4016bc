#pragma once

#include <string>
#include <vector>

namespace quandrel {

// A program and its arguments as the null-terminated array of strings that
// posix_spawn and exec take. The strings are owned here and stay valid while
// this object lives; it is never copied, so no pointer can outlive them.
class ArgumentVector {
public:
  ArgumentVector(std::string program, const std::vector<std::string>& arguments) : storage_{std::move(program)} {
    storage_.insert(storage_.end(), arguments.begin(), arguments.end());
    for (auto& argument : storage_) pointers_.push_back(argument.data());
    pointers_.push_back(nullptr);
  }
  ArgumentVector(const ArgumentVector&) = delete;
  ArgumentVector& operator=(const ArgumentVector&) = delete;

  char* const* get() { return pointers_.data(); }

private:
  std::vector<std::string> storage_;
  std::vector<char*> pointers_;
};

}  // namespace quandrel

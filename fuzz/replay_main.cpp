// Runs a fuzz target once over given inputs, without the fuzzing engine:
//   <target> <file or folder>...
// Every regular file named, and every regular file directly inside a folder
// named, is read whole and handed to LLVMFuzzerTestOneInput once, in name
// order. A target that stops on an input (a failed check, or a sanitizer's
// report) stops the run there. Exits 1 when nothing was read or an input could
// not be read, so a target whose seeds are missing fails.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The regular files `path` names: itself, or those directly inside it.
std::vector<fs::path> inputsOf(const fs::path& path) {
  std::error_code error;
  if (!fs::is_directory(path, error)) return {path};
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(path, error))
    if (entry.is_regular_file(error)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

bool replay(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) {
    std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
    return false;
  }
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  // Read from a stream, the vector may hold room beyond the input; a copy of
  // exactly its size makes a read past its end one the sanitizers see.
  const std::vector<std::uint8_t> input(bytes);
  LLVMFuzzerTestOneInput(input.data(), input.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 0;
  for (int index = 1; index < argc; ++index) {
    for (const fs::path& file : inputsOf(argv[index])) {
      if (!replay(file)) return 1;
      ++count;
    }
  }
  if (count == 0) {
    std::fprintf(stderr, "replay: no inputs in the paths given\n");
    return 1;
  }
  std::printf("replay: %zu inputs\n", count);
  return 0;
}

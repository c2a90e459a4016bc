// The installed desktop entry claims only the links the program handles.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/program/remote_app_link.h"

namespace quandrel {
namespace {

namespace fs = std::filesystem;

// The link schemes the entry's MimeType line registers.
std::vector<std::string> registeredSchemes(const fs::path& entry) {
  constexpr std::string_view kKey = "MimeType=";
  constexpr std::string_view kSchemeHandler = "x-scheme-handler/";
  std::ifstream in(entry);
  std::vector<std::string> schemes;
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(kKey)) continue;
    std::stringstream types(line.substr(kKey.size()));
    for (std::string type; std::getline(types, type, ';');) {
      if (type.starts_with(kSchemeHandler)) schemes.push_back(type.substr(kSchemeHandler.size()));
    }
  }
  return schemes;
}

TEST(DesktopEntry, RegistersOnlyTheSchemeOfTheLinksTheProgramOpens) {
  const auto schemes = registeredSchemes(fs::path(QUANDREL_SOURCE_ROOT) / "app" / "qt" / "quandrel.desktop.in");
  ASSERT_FALSE(schemes.empty());
  for (const std::string& scheme : schemes) {
    const std::string link = scheme +
                             "://remote-app?peer=0F2A6C1E-3B4D-4E5F-8A9B-0C1D2E3F4A5B&bundle=com.example.Editor";
    EXPECT_TRUE(RemoteAppLink::parse(link)) << "the entry claims links it does not open: " << scheme;
  }
}

}  // namespace
}  // namespace quandrel

#include "engine/remoteapps/shared_app_catalogue.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

platform::RunningApplication running(std::string identifier, std::string name) {
  return platform::RunningApplication{.identifier = std::move(identifier), .name = std::move(name), .regular = true};
}

TEST(SharedAppCatalogue, WhatQualifies) {
  const struct {
    const char* name;
    void (*change)(platform::RunningApplication&);
    bool qualifies;
    bool withFixture;
  } cases[] = {
      {"a regular application", [](platform::RunningApplication&) {}, true, true},
      {"a hidden one", [](platform::RunningApplication& a) { a.hidden = true; }, true, true},
      {"an accessory", [](platform::RunningApplication& a) { a.regular = false; }, false, false},
      {"no identifier", [](platform::RunningApplication& a) { a.identifier.clear(); }, false, false},
      {"no name", [](platform::RunningApplication& a) { a.name.clear(); }, false, false},
      {"a name of 513 bytes", [](platform::RunningApplication& a) { a.name = std::string(513, 'n'); }, false, false},
      {"200 characters over 512 bytes",
       [](platform::RunningApplication& a) {
         a.name.clear();
         for (int i = 0; i < 200; ++i) a.name += "\xE2\x82\xAC";  // 600 bytes
       },
       false, false},
      {"this program", [](platform::RunningApplication& a) { a.ownProgram = true; }, false, true},
      {"a marked viewer", [](platform::RunningApplication& a) { a.generatedViewer = true; }, false, false},
      {"a viewer's identifier",
       [](platform::RunningApplication& a) { a.identifier = "Com.Brightwerks.Quandrel.Dev.RemoteApp.Editor"; }, false,
       false},
  };
  for (const auto& c : cases) {
    auto application = running("org.example.Editor", "Editor");
    c.change(application);
    EXPECT_EQ(SharedAppCatalogue::qualifies(application, false), c.qualifies) << c.name;
    EXPECT_EQ(SharedAppCatalogue::qualifies(application, true), c.withFixture) << c.name << " (fixture)";
  }
}

TEST(SharedAppCatalogue, OneEntryPerIdentitySortedByScalarsAfterComposition) {
  const auto catalogue = SharedAppCatalogue::build(
      {running("org.example.z", "Zeta"), running("org.example.a", "alpha"), running("org.example.b", "Beta"),
       running("org.example.z", "Zeta second instance"), running("org.example.e", "E\xCC\x81t\xC3\xA9"),
       running("org.example.e2",
               "\xC3\x89"
               "a")},
      false);
  std::vector<std::string> names;
  for (const auto& entry : catalogue) names.push_back(entry.name);
  // "É" composed sorts after every ASCII letter; "E" + U+0301 composes to it.
  EXPECT_EQ(names, (std::vector<std::string>{"Beta", "Zeta", "alpha",
                                             "\xC3\x89"
                                             "a",
                                             "E\xCC\x81t\xC3\xA9"}));
}

TEST(SharedAppCatalogue, TheFirst128ByNameAreKept) {
  std::vector<platform::RunningApplication> many;
  for (int i = 129; i >= 0; --i) {
    char name[8];
    std::snprintf(name, sizeof name, "A%03d", i);
    many.push_back(running("org.example." + std::to_string(i), name));
  }
  const auto catalogue = SharedAppCatalogue::build(many, false);
  ASSERT_EQ(catalogue.size(), 128u);
  EXPECT_EQ(catalogue.front().name, "A000");
  EXPECT_EQ(catalogue.back().name, "A127");
}

}  // namespace
}  // namespace quandrel

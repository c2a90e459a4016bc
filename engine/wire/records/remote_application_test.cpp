#include "engine/wire/records/remote_application.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/wire/wire_test_support.h"

namespace quandrel {
namespace {

TEST(RemoteApplication, ValidityCountsUtf8Bytes) {
  struct Case {
    RemoteApplication app;
    bool valid;
    const char* what;
  };
  const Case cases[] = {
      {{"com.example.editor", "Editor"}, true, "plain"},
      {{std::string(255, 'a'), "Editor"}, true, "identifier of 255 bytes"},
      {{std::string(256, 'a'), "Editor"}, false, "identifier of 256 bytes"},
      {{"", "Editor"}, false, "empty identifier"},
      {{"a", std::string(512, 'n')}, true, "name of 512 bytes"},
      {{"a", std::string(513, 'n')}, false, "name of 513 bytes"},
      {{"a", ""}, false, "empty name"},
      {{"a", repeated("\xC3\xA9", 200)}, true, "200 characters in 400 bytes"},
      {{"a", repeated("\xE2\x82\xAC", 200)}, false, "200 characters in 600 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.app.isValid(), c.valid) << c.what;
}

TEST(RemoteApplication, GeneratedViewersAreRecognisedWhateverTheCase) {
  struct Case {
    std::string id;
    bool marked;
    bool generated;
  };
  const Case cases[] = {
      {"com.brightwerks.quandrel.remoteapp.com.example.editor", false, true},
      {"com.brightwerks.quandrel.dev.remoteapp.x", false, true},
      {"COM.BRIGHTWERKS.QUANDREL.REMOTEAPPxyz", false, false},
      {"COM.BRIGHTWERKS.QUANDREL.REMOTEAPP.XYZ", false, true},
      {"Com.BrightWerks.Quandrel.Dev.RemoteApp.X", false, true},
      {"com.brightwer\xE2\x84\xAAs.quandrel.remoteapp.x", false, true},  // Kelvin sign for "k"
      {"com.brightwerks.quandrel.remoteapp", false, false},
      {"com.brightwerks.quandrel", false, false},
      {"com.example.editor", true, true},
      {"com.example.editor", false, false},
      {"x.com.brightwerks.quandrel.remoteapp.y", false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoteApplication::isGeneratedViewer(c.id, c.marked), c.generated) << c.id;

  EXPECT_TRUE((RemoteApplication{"com.example.editor", "Editor"}.isNativeSource()));
  EXPECT_FALSE((RemoteApplication{"COM.BRIGHTWERKS.QUANDREL.REMOTEAPP.Editor", "Editor"}.isNativeSource()));
  EXPECT_FALSE((RemoteApplication{"com.example.editor", ""}.isNativeSource()));
}

TEST(RemoteApplication, CatalogueIsAcceptedOnlyWhenEveryEntryIsValid) {
  EXPECT_TRUE(RemoteApplication::catalogueAccepted({}));
  EXPECT_TRUE(RemoteApplication::catalogueAccepted({{"a", "A"}, {"b", "B"}}));
  EXPECT_FALSE(RemoteApplication::catalogueAccepted({{"a", "A"}, {"b", ""}}));
}

TEST(RemoteApplication, Json) {
  RemoteApplication app{"com.example.editor", "Éditeur \"pro\""};
  EXPECT_EQ(app.toJson(), json::parse(R"({"id":"com.example.editor","name":"Éditeur \"pro\""})"));
  EXPECT_EQ(json::decodeText<RemoteApplication>(json::serialize(app.toJson())), app);
  // Decoding does not validate.
  EXPECT_EQ(json::decodeText<RemoteApplication>(R"({"id":"","name":"","other":1})"), (RemoteApplication{"", ""}));
  for (const char* bad : {R"({"id":"a"})", R"({"name":"a"})", R"({"id":null,"name":"a"})", R"({"id":1,"name":"a"})",
                          R"("a")"})
    EXPECT_THROW(json::decodeText<RemoteApplication>(bad), json::DecodeError) << bad;
}

}  // namespace
}  // namespace quandrel

#include "app/qt/texts/text_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/qt/texts/arrangement_texts.h"
#include "app/qt/texts/files_texts.h"
#include "app/qt/texts/handoff_texts.h"
#include "app/qt/texts/screen_view_texts.h"
#include "runtime/app_localization.h"
#include "runtime/user_defaults.h"

namespace quandrel {
namespace {

// The shipped tables, each language in turn; back to the system language
// (English here) afterwards.
class TextCatalogueTest : public ::testing::Test {
protected:
  void TearDown() override { AppLocalization::shared().apply(InterfaceLanguage::system); }
  static void speak(InterfaceLanguage language) { AppLocalization::shared().apply(language); }
};

std::string connected(std::int64_t seconds) {
  return text(ScreenViewStatus(RemoteViewReport(RemoteViewConnected{seconds}))).toStdString();
}

// A text that counts takes the form its language uses for the count:
// Russian tells three, French counts zero as one.
TEST_F(TextCatalogueTest, CountedTextsTakeEachLanguagesPluralForm) {
  struct Case {
    InterfaceLanguage language;
    std::int64_t seconds;
    std::string text;
  };
  const Case cases[] = {
      {InterfaceLanguage::en, 1, "Remote view connected \u2014 stops automatically after 1 second"},
      {InterfaceLanguage::en, 0, "Remote view connected \u2014 stops automatically after 0 seconds"},
      {InterfaceLanguage::de, 1, "Entfernte Ansicht verbunden \u2013 endet automatisch nach 1 Sekunde"},
      {InterfaceLanguage::de, 30, "Entfernte Ansicht verbunden \u2013 endet automatisch nach 30 Sekunden"},
      {InterfaceLanguage::fr, 0,
       "Vue \u00E0 distance connect\u00E9e \u2014 s\u2019arr\u00EAte automatiquement apr\u00E8s 0\u00A0seconde"},
      {InterfaceLanguage::ru, 1,
       "\u0423\u0434\u0430\u043B\u0435\u043D\u043D\u044B\u0439 \u043F\u0440\u043E\u0441\u043C\u043E\u0442\u0440 "
       "\u043F\u043E\u0434\u043A\u043B\u044E\u0447\u0435\u043D \u2014 \u043E\u0441\u0442\u0430\u043D\u043E\u0432"
       "\u0438\u0442\u0441\u044F \u0430\u0432\u0442\u043E\u043C\u0430\u0442\u0438\u0447\u0435\u0441\u043A\u0438 "
       "\u0447\u0435\u0440\u0435\u0437 1 \u0441\u0435\u043A\u0443\u043D\u0434\u0443"},
  };
  for (const auto& c : cases) {
    speak(c.language);
    EXPECT_EQ(connected(c.seconds), c.text) << c.seconds;
  }
  // The Russian forms, by their endings: 1, 21 one; 2-4, 22 few; 5-20, 11, 0 many.
  speak(InterfaceLanguage::ru);
  const std::pair<std::int64_t, std::string> endings[] = {
      {1, "\u0441\u0435\u043A\u0443\u043D\u0434\u0443"}, {21, "\u0441\u0435\u043A\u0443\u043D\u0434\u0443"},
      {3, "\u0441\u0435\u043A\u0443\u043D\u0434\u044B"}, {22, "\u0441\u0435\u043A\u0443\u043D\u0434\u044B"},
      {5, "\u0441\u0435\u043A\u0443\u043D\u0434"},       {11, "\u0441\u0435\u043A\u0443\u043D\u0434"},
      {0, "\u0441\u0435\u043A\u0443\u043D\u0434"},
  };
  for (const auto& [seconds, ending] : endings) {
    const std::string shown = connected(seconds);
    std::string words = std::to_string(seconds);
    words.append(" ").append(ending);
    EXPECT_TRUE(shown.ends_with(words)) << shown;
  }
}

// Figures read as each language writes them: its decimal comma, thousands
// separator and file-size units, also where a file lane reported them in
// English.
TEST_F(TextCatalogueTest, FiguresAndFileSizesFollowTheLanguage) {
  EXPECT_EQ(byteCountText(1), "1 byte");
  EXPECT_EQ(byteCountText(1500000), "1.5 MB");
  EXPECT_EQ(countText(1234567), "1,234,567");
  speak(InterfaceLanguage::de);
  EXPECT_EQ(byteCountText(1500000), "1,5 MB");
  EXPECT_EQ(byteCountText(512), "512 Bytes");
  EXPECT_EQ(countText(1234567), "1.234.567");
  EXPECT_EQ(decimalText("3.5"), "3,5");
  EXPECT_EQ(decimalText("Studio 3.5"), "Studio 3.5") << "only a number is rewritten";
  speak(InterfaceLanguage::fr);
  EXPECT_EQ(localizedByteCount("1.5 MB"), "1,5\u00A0Mo");
  EXPECT_EQ(localizedByteCount("1 byte"), "1\u00A0octet");
  EXPECT_EQ(localizedByteCount("a file.txt"), "a file.txt");
  speak(InterfaceLanguage::ru);
  EXPECT_EQ(localizedByteCount("3 bytes"), "3 \u0431\u0430\u0439\u0442\u0430");
  EXPECT_EQ(localizedByteCount("5 bytes"), "5 \u0431\u0430\u0439\u0442");
  const FilesStatusLine sending = UserText(FileTransferText::sending, {"12.3 MB", "1.02 GB"});
  EXPECT_EQ(text(sending).toStdString(),
            "\u041E\u0442\u043F\u0440\u0430\u0432\u043A\u0430 \u0444\u0430\u0439\u043B\u043E\u0432: 12,3 "
            "\u041C\u0411 \u0438\u0437 1,02 \u0413\u0411");
  const ScreenViewStatus figures = ScreenViewStatistics{RemoteViewCodec::h264, "60", "8.5", "TLS"};
  EXPECT_TRUE(text(figures).toStdString().find("8,5") != std::string::npos);
}

// Sentences are worded whole in each language, never pieced together from
// an English part: an edge's status, a placement's menu item, a cell.
TEST_F(TextCatalogueTest, WordsThatDependOnAValueAreWordedWhole) {
  const UserText<HandoffStatus> ready(HandoffStatus::edgeReady, {"left"});
  const UserText<HandoffStatus> preparing(HandoffStatus::preparingEdge, {"bottom"});
  EXPECT_EQ(text(ready).toStdString(), "Shared left edge is ready");
  EXPECT_EQ(placementMoveText(DevicePlacement::topLeft).toStdString(), "Move above left");
  EXPECT_EQ(placementMoveText(*DevicePlacement::make(3, -1)).toStdString(), "Move to position 3, -1");
  EXPECT_EQ(placementText(*DevicePlacement::make(3, -1)).toStdString(), "Position 3, -1");
  speak(InterfaceLanguage::de);
  EXPECT_EQ(text(ready).toStdString(), "Gemeinsamer linker Rand ist bereit");
  EXPECT_EQ(text(preparing).toStdString(), "Gemeinsamer unterer Rand wird vorbereitet \u2026");
  EXPECT_EQ(placementMoveText(DevicePlacement::topLeft).toStdString(), "Nach oben links verschieben");
  EXPECT_EQ(placementText(DevicePlacement::farRight).toStdString(), "Ganz rechts");
  EXPECT_EQ(keyedText("Remote lid is closed").toStdString(), "Der Deckel des entfernten Computers ist geschlossen");
  EXPECT_EQ(keyedText("Words no record gives").toStdString(), "Words no record gives");
}

// Texts written out for other programs carry every language's words.
TEST_F(TextCatalogueTest, EveryTranslationOfATextIsAtHand) {
  const auto names = everyTranslation("Paste from Quandrel");
  EXPECT_EQ(names.size(), AppLocalization::kLanguageIdentifiers.size() - 1) << "every language but English";
  EXPECT_NE(
      std::find(names.begin(), names.end(), std::pair<std::string, std::string>("de", "Aus Quandrel einf\u00FCgen")),
      names.end());
}

// A peer without a name stands in the sentence as a name would, in the
// language's words.
TEST_F(TextCatalogueTest, AnUnnamedPeerIsWordedInTheLanguage) {
  speak(InterfaceLanguage::de);
  EXPECT_EQ(peerNamesText("Allow %@ to control %@", {"", "Desk"}).toStdString(),
            "Computer ohne Namen erlauben, Desk zu steuern");
  speak(InterfaceLanguage::ru);
  EXPECT_EQ(peerNamesText("Waiting for %@", {""}).toStdString(),
            "\u041E\u0436\u0438\u0434\u0430\u043D\u0438\u0435 \u043A\u043E\u043C\u043F\u044C\u044E\u0442"
            "\u0435\u0440\u0430 \u0431\u0435\u0437 \u0438\u043C\u0435\u043D\u0438");
}

}  // namespace
}  // namespace quandrel

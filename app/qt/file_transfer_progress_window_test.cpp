// The transfer progress panels as the person sees them: which panels exist,
// what they show, and what their buttons ask of the engine.

#include "app/qt/file_transfer_progress_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace quandrel {
namespace {

using Phase = FileTransferProgress::Phase;

FileTransferProgress report(const Uuid& id, Phase phase, std::uint64_t bytes = 0, std::uint64_t total = 0,
                            FileTransferText message = FileTransferText::copying) {
  FileTransferProgress progress;
  progress.id = id;
  progress.peer = Uuid::random();
  progress.phase = phase;
  progress.bytes = bytes;
  progress.total = total;
  progress.message = message;
  return progress;
}

struct Actions {
  int cancels = 0;
  std::vector<FileConflictChoice> choices;
  FileTransferProgressPanel::Resolve resolve() {
    return [this](FileConflictChoice choice) { choices.push_back(choice); };
  }
  FileTransferProgressPanel::Cancel cancel() {
    return [this] { ++cancels; };
  }
};

TEST(FileTransferProgressWindowTest, PanelShowsEachPhase) {
  struct Case {
    const char* name;
    Phase phase;
    std::uint64_t bytes, total;
    bool indeterminate, barShown, conflictShown;
    QString details, button;
  };
  const Case cases[] = {
      {"listing", Phase::listing, 0, 0, true, true, false, "0 bytes copied", "Cancel"},
      {"unknown total", Phase::transferring, 5'000, 0, true, true, false, "5 KB copied", "Cancel"},
      {"known total", Phase::transferring, 3'400'000, 6'800'000, false, true, false, "3.4 MB of 6.8 MB", "Cancel"},
      {"conflict", Phase::conflict, 1, 2, false, false, true, "1 byte of 2 bytes", "Cancel"},
      {"failed", Phase::failed, 0, 10, false, true, false, "0 bytes of 10 bytes", "Close"},
  };
  FileTransferProgressWindow window;
  Actions actions;
  const Uuid id = Uuid::random();
  window.update(report(id, Phase::listing), "Studio", actions.resolve(), actions.cancel());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window.update(report(id, c.phase, c.bytes, c.total), "Studio", actions.resolve(), actions.cancel());
    FileTransferProgressPanel* panel = window.panel(id);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), QString::fromUtf8("Quandrel — Files from Studio"));
    EXPECT_EQ(panel->bar().accessibleName(), "Transfer progress");
    EXPECT_EQ(panel->bar().maximum() == 0, c.indeterminate);
    EXPECT_EQ(!panel->bar().isHidden(), c.barShown);
    EXPECT_EQ(!panel->details().isHidden(), c.barShown);
    EXPECT_EQ(!panel->overwriteButton().isHidden(), c.conflictShown);
    EXPECT_EQ(panel->skipButton().isEnabled(), c.conflictShown);
    EXPECT_EQ(panel->details().text(), c.details);
    EXPECT_EQ(panel->button().text(), c.button);
    EXPECT_EQ(panel->label().text(), QString::fromUtf8("Copying files…"));
  }
  EXPECT_EQ(window.panel(id)->bar().value(), 0);
  EXPECT_EQ(actions.cancels, 0);
}

TEST(FileTransferProgressWindowTest, FinalFirstReportsMakeNoPanelAndReadyClosesAtOnce) {
  FileTransferProgressWindow window;
  Actions actions;
  const Uuid over = Uuid::random();
  window.update(report(over, Phase::ready), "Studio", actions.resolve(), actions.cancel());
  window.update(report(over, Phase::failed), "Studio", actions.resolve(), actions.cancel());
  EXPECT_EQ(window.panelCount(), 0u);

  const Uuid id = Uuid::random();
  window.update(report(id, Phase::transferring, 1, 2), "Studio", actions.resolve(), actions.cancel());
  EXPECT_EQ(window.panelCount(), 1u);
  window.update(report(id, Phase::ready, 2, 2), "Studio", actions.resolve(), actions.cancel());
  EXPECT_EQ(window.panelCount(), 0u);
  EXPECT_EQ(actions.cancels, 0) << "closing a finished panel cancels nothing";
}

// A copy that lost items, or brought cut ones, keeps its panel finished, to
// say so until the person closes it.
TEST(FileTransferProgressWindowTest, AReadyThatNamesMissingItemsStaysUntilClosed) {
  FileTransferProgressWindow window;
  Actions actions;
  const Uuid id = Uuid::random();
  window.update(report(id, Phase::transferring, 1, 2), "Studio", actions.resolve(), actions.cancel());
  auto incomplete = report(id, Phase::ready, 2, 2, FileTransferText::copyIncomplete);
  incomplete.copiedItems = 1;
  incomplete.expectedItems = 2;
  incomplete.missingItems = {{"remote.txt", PasteItemMissing::notLocal},
                             {"a:b", PasteItemMissing::unusableName},
                             {"report", PasteItemMissing::sameName},
                             {"late.bin", PasteItemMissing::notSent}};
  incomplete.cut = true;
  window.update(incomplete, "Studio", actions.resolve(), actions.cancel());
  ASSERT_EQ(window.panelCount(), 1u);
  FileTransferProgressPanel& panel = *window.panel(id);
  QCoreApplication::processEvents();
  // Every line shows: the panel grows to hold them.
  EXPECT_GE(panel.label().height(), panel.label().heightForWidth(panel.label().width()));
  EXPECT_TRUE(panel.finished());
  EXPECT_EQ(panel.button().text(), QStringLiteral("Close"));
  EXPECT_TRUE(panel.label().text().startsWith(QStringLiteral("1 of 2 items copied.\n")));
  panel.button().click();
  EXPECT_EQ(actions.cancels, 0) << "closing a finished panel cancels nothing";
}

TEST(FileTransferProgressWindowTest, APanelWordsTheReportedTextAndAPeerWithoutAName) {
  FileTransferProgressWindow window;
  Actions actions;
  const Uuid id = Uuid::random();
  window.update(report(id, Phase::conflict, 1, 2, FileTransferText::conflict), std::nullopt, actions.resolve(),
                actions.cancel());
  EXPECT_EQ(window.panel(id)->windowTitle(), QString::fromUtf8("Quandrel — Files from the other computer"));
  EXPECT_EQ(window.panel(id)->label().text(),
            "Some items already exist. Choose how to handle all conflicts in this copy.");
}

TEST(FileTransferProgressWindowTest, ConflictButtonsAnswerTheLatestResolveOnce) {
  FileTransferProgressWindow window;
  Actions first, latest;
  const Uuid id = Uuid::random();
  window.update(report(id, Phase::transferring, 1, 2), "Studio", first.resolve(), first.cancel());
  window.update(report(id, Phase::conflict, 1, 2), "Studio", latest.resolve(), latest.cancel());
  FileTransferProgressPanel& panel = *window.panel(id);
  panel.skipButton().click();
  EXPECT_EQ(latest.choices, std::vector{FileConflictChoice::skipAll});
  EXPECT_TRUE(first.choices.empty());
  EXPECT_FALSE(panel.skipButton().isEnabled());
  EXPECT_FALSE(panel.overwriteButton().isEnabled());
  EXPECT_FALSE(panel.overwriteButton().isHidden()) << "stays visible, disabled, until the conflict is over";
  window.update(report(id, Phase::transferring, 1, 2), "Studio", latest.resolve(), latest.cancel());
  EXPECT_TRUE(panel.overwriteButton().isHidden());
}

TEST(FileTransferProgressWindowTest, CancelRunsOnceWhetherClosedOrPressed) {
  for (const bool closeFirst : {true, false}) {
    SCOPED_TRACE(closeFirst ? "title-bar close, then Cancel" : "Cancel, then title-bar close");
    FileTransferProgressWindow window;
    Actions actions;
    const Uuid id = Uuid::random();
    window.update(report(id, Phase::transferring, 1, 2), "Studio", actions.resolve(), actions.cancel());
    FileTransferProgressPanel& panel = *window.panel(id);
    if (closeFirst) {
      panel.close();
      panel.button().click();
    } else {
      panel.button().click();
      panel.close();
    }
    EXPECT_EQ(actions.cancels, 1);
    EXPECT_TRUE(panel.finished());
    EXPECT_FALSE(panel.isVisible());
  }
}

// The engine may report once more after the person cancelled (a report
// already under way): the panel stays finished and out of sight, so it does
// not ask again and the next transfer can take its place.
TEST(FileTransferProgressWindowTest, ACancelledPanelStaysFinishedThroughLateReports) {
  for (const bool titleBar : {false, true}) {
    SCOPED_TRACE(titleBar ? "closed with the title-bar button" : "cancelled with its button");
    FileTransferProgressWindow window;
    Actions actions;
    std::vector<Uuid> ids;
    for (int i = 0; i < 4; ++i) {
      ids.push_back(Uuid::random());
      window.update(report(ids.back(), Phase::transferring, 1, 2), "Studio", actions.resolve(), actions.cancel());
    }
    FileTransferProgressPanel& cancelled = *window.panel(ids[0]);
    if (titleBar) {
      cancelled.close();
    } else {
      cancelled.button().click();
    }
    for (const Phase late : {Phase::transferring, Phase::conflict, Phase::listing}) {
      window.update(report(ids[0], late, 1, 2), "Studio", actions.resolve(), actions.cancel());
      EXPECT_TRUE(cancelled.finished());
      EXPECT_FALSE(cancelled.isVisible());
      EXPECT_EQ(cancelled.button().text(), "Close");
    }
    EXPECT_EQ(actions.cancels, 1);

    const Uuid next = Uuid::random();
    window.update(report(next, Phase::transferring, 1, 2), "Studio", actions.resolve(), actions.cancel());
    EXPECT_NE(window.panel(next), nullptr) << "the cancelled panel makes room";
    EXPECT_EQ(window.panel(ids[0]), nullptr);
    EXPECT_EQ(window.panelCount(), 4u);
  }
}

TEST(FileTransferProgressWindowTest, AtMostFourPanelsAndFinishedOnesMakeRoom) {
  FileTransferProgressWindow window;
  Actions actions;
  std::vector<Uuid> ids;
  for (int i = 0; i < 5; ++i) {
    ids.push_back(Uuid::random());
    window.update(report(ids.back(), Phase::transferring, 1, 2), "Studio", actions.resolve(), actions.cancel());
  }
  EXPECT_EQ(window.panelCount(), 4u);
  EXPECT_EQ(window.panel(ids[4]), nullptr);
  window.showPasteError(FileTransferText::notCurrent);
  EXPECT_EQ(window.panelCount(), 4u);

  window.update(report(ids[1], Phase::failed, 1, 2), "Studio", actions.resolve(), actions.cancel());
  EXPECT_EQ(window.panelCount(), 4u) << "a failed panel stays until swept";
  const Uuid next = Uuid::random();
  window.update(report(next, Phase::listing), "Studio", actions.resolve(), actions.cancel());
  EXPECT_EQ(window.panelCount(), 4u);
  EXPECT_EQ(window.panel(ids[1]), nullptr);
  EXPECT_NE(window.panel(next), nullptr);
}

TEST(FileTransferProgressWindowTest, PasteErrorPanelShowsOnlyTheTextAndCancelsNothing) {
  FileTransferProgressWindow window;
  window.showPasteError(FileTransferText::oneFolder);
  ASSERT_EQ(window.panelCount(), 1u);
  FileTransferProgressPanel* panel = window.panels().front();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->windowTitle(), "Paste from Quandrel");
  EXPECT_EQ(panel->label().text(), "Select one destination folder for Paste from Quandrel.");
  EXPECT_TRUE(panel->bar().isHidden());
  EXPECT_TRUE(panel->details().isHidden());
  EXPECT_EQ(panel->button().text(), "Close");
  panel->retranslate();
  EXPECT_EQ(panel->windowTitle(), "Paste from Quandrel");
  panel->button().click();
  EXPECT_TRUE(panel->finished());
}

}  // namespace
}  // namespace quandrel

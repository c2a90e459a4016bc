#include "engine/paste/paste_progress_reporter.h"

#include <limits>

#include <gtest/gtest.h>

namespace quandrel {
namespace {

using P = FileTransferProgress::Phase;

TEST(PasteProgressReporterTest, TransferringEventsArePacedPerTransfer) {
  PasteProgressReporter pacer;
  const Uuid a = Uuid::random();
  const Uuid b = Uuid::random();
  EXPECT_TRUE(pacer.admit(a, P::transferring, 10.0));   // the first event of an id always goes out
  EXPECT_FALSE(pacer.admit(a, P::transferring, 10.1));  // 0.1 s later: dropped
  EXPECT_TRUE(pacer.admit(b, P::transferring, 10.1));   // another transfer has its own pace
  EXPECT_TRUE(pacer.admit(a, P::transferring, 10.2));   // 0.2 s after the last one let through
  EXPECT_FALSE(pacer.admit(a, P::transferring, 10.34));
  EXPECT_TRUE(pacer.admit(a, P::transferring, 10.35));
}

TEST(PasteProgressReporterTest, OtherPhasesAlwaysPassAndClearThePace) {
  for (const P phase : {P::listing, P::conflict, P::ready, P::failed}) {
    PasteProgressReporter pacer;
    const Uuid id = Uuid::random();
    ASSERT_TRUE(pacer.admit(id, P::transferring, 5.0));
    EXPECT_TRUE(pacer.admit(id, phase, 5.01));
    EXPECT_TRUE(pacer.admit(id, phase, 5.02));
    EXPECT_FALSE(pacer.holds(id));  // a final event leaves nothing behind
    EXPECT_TRUE(pacer.admit(id, P::transferring, 5.03));
  }
}

TEST(PasteProgressReporterTest, ForgettingLetsTheNextEventOutAtOnce) {
  PasteProgressReporter pacer;
  const Uuid id = Uuid::random();
  ASSERT_TRUE(pacer.admit(id, P::transferring, 1.0));
  pacer.forget(id);
  EXPECT_TRUE(pacer.admit(id, P::transferring, 1.01));
}

TEST(PasteProgressReporterTest, NonFiniteTimesNeverStallEvents) {
  PasteProgressReporter pacer;
  const Uuid id = Uuid::random();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(pacer.admit(id, P::transferring, nan));
  EXPECT_TRUE(pacer.admit(id, P::transferring, 1.0));
  EXPECT_TRUE(pacer.admit(id, P::transferring, 2.0));
}

TEST(PasteProgressReporterTest, ReportsShapeTheEvent) {
  PasteProgressReporter reporter;
  const Uuid id = Uuid::random();
  const Uuid peer = Uuid::random();
  const auto first = reporter.report(id, peer, P::transferring, 500, FileTransferText::copying, 400, 1.0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, id);
  EXPECT_EQ(first->peer, peer);
  EXPECT_EQ(first->phase, P::transferring);
  EXPECT_EQ(first->bytes, 500u);
  EXPECT_EQ(first->total, 500u);
  EXPECT_EQ(first->message, FileTransferText::copying);
  EXPECT_FALSE(reporter.report(id, peer, P::transferring, 600, FileTransferText::copying, 0, 1.1));
  // A failure right after is never dropped, and the next event goes out at once.
  const auto failed = reporter.report(id, peer, P::failed, 600, FileTransferText::pasteInterrupted, 0, 1.11);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->total, 0u);
  EXPECT_TRUE(reporter.report(id, peer, P::transferring, 600, FileTransferText::copying, 0, 1.12));
}

TEST(PasteProgressReporterTest, ReportedTotal) {
  EXPECT_EQ(PasteProgressReporter::reportedTotal(0, 500), 0u);
  EXPECT_EQ(PasteProgressReporter::reportedTotal(400, 500), 500u);
  EXPECT_EQ(PasteProgressReporter::reportedTotal(5000, 500), 5000u);
}

}  // namespace
}  // namespace quandrel

#include "app/workspace_publication.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

const WorkspaceAlert kDiscoveryOff = UserText<DesktopNotice>(DesktopNotice::discoveryOff);
const WorkspaceAlert kX11Only = UserText<DesktopNotice>(DesktopNotice::x11ApplicationsOnly);
const WorkspaceAlert kNotSaved = UserText<SettingsAlert>(SettingsAlert::notSaved);

TEST(WorkspacePublicationTest, NoticesAreSaidOnceEachAfterTheAlertInFront) {
  WorkspacePublication publication;
  int changes = 0;
  auto observation = publication.observe([&] { ++changes; });

  publication.showError(kNotSaved);
  publication.showNotice(kDiscoveryOff);
  publication.showNotice(kX11Only);
  publication.showNotice(kDiscoveryOff);
  EXPECT_EQ(publication.state().error, kNotSaved);

  publication.dismissError();
  EXPECT_EQ(publication.state().error, kDiscoveryOff);
  publication.dismissError();
  EXPECT_EQ(publication.state().error, kX11Only);
  publication.dismissError();
  EXPECT_FALSE(publication.state().error);

  // Said once per process: a notice shown before is not shown again.
  const int before = changes;
  publication.showNotice(kDiscoveryOff);
  publication.dismissError();
  EXPECT_FALSE(publication.state().error);
  EXPECT_EQ(changes, before);
}

TEST(WorkspacePublicationTest, ANoticeShowsAtOnceAndComesBackAfterAnErrorThatCoveredIt) {
  WorkspacePublication publication;
  publication.showNotice(kX11Only);
  EXPECT_EQ(publication.state().error, kX11Only);
  publication.showError(kNotSaved);
  EXPECT_EQ(publication.state().error, kNotSaved);
  publication.showError(kNotSaved);
  publication.dismissError();
  EXPECT_EQ(publication.state().error, kX11Only);
  publication.dismissError();
  EXPECT_FALSE(publication.state().error);
}

}  // namespace
}  // namespace quandrel

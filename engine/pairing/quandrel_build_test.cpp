#include "engine/pairing/quandrel_build.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(QuandrelBuild, DownloadPageLiesUnderTheWebSite) {
  EXPECT_EQ(QuandrelBuild::bundleID, "com.brightwerks.Quandrel");
  EXPECT_EQ(QuandrelBuild::downloadPage(), "https://www.brightwerks.com/products/quandrel/");
}

}  // namespace
}  // namespace quandrel

#include "engine/clipboard/local_picture_html.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

TEST(LocalPictureHtmlTest, APictureFromAFileOfThisComputerIsTold) {
  const struct {
    const char* html;
    bool local;
  } cases[] = {
      // What a browser's "Copy image" of a local picture writes.
      {"<meta charset='utf-8'><img src=\"file:///home/u/Pictures/cat.png\" alt=\"cat\"/>", true},
      {"<IMG SRC='FILE:///tmp/a.png'>", true},
      {"<img alt=x src = file:///tmp/a.png>", true},
      {"<picture><source srcset=\"file:///a.webp 2x\"><img src=\"https://x.invalid/a.png\"></picture>", true},
      // Pictures from the web, data, or text that only mentions a file.
      {"<img src=\"https://example.invalid/cat.png\">", false},
      {"<img src=\"data:image/png;base64,AAAA\">", false},
      {"<p>see file:///tmp/a.png</p>", false},
      {"<a href=\"file:///tmp/a.png\">a</a>", false},
      {"<img data-src=\"file:///tmp/a.png\" src=\"https://x.invalid/a.png\">", false},
      {"", false},
      {"src=", false},
  };
  for (const auto& c : cases) EXPECT_EQ(showsLocalPicture(c.html), c.local) << c.html;
}

}  // namespace
}  // namespace quandrel

#include "app/program/instance_request.h"

#include <gtest/gtest.h>

#include "app/program/instance_message.h"

namespace quandrel {
namespace {

using List = std::vector<std::string>;

TEST(InstanceRequestTest, ParsesOpenAndPasteRequestsStrictly) {
  const std::string marker(InstanceRequest::kPasteIntoArgument);
  // Built in place: GCC 12 at -O3 misreads a concatenation here as an overflow.
  std::string longest(InstanceRequest::kMaximumFolderBytes, 'a');
  longest.front() = '/';
  std::string tooLong(InstanceRequest::kMaximumFolderBytes + 1, 'a');
  tooLong.front() = '/';
  struct Case {
    const char* name;
    List arguments;
    std::optional<InstanceRequest> request;
  };
  const Case cases[] = {
      {"links", {"quandrel://remote-app?x", "%n"}, InstanceRequest::open({"quandrel://remote-app?x", "%n"})},
      {"no links: show the workspace", {}, InstanceRequest::open({})},
      {"a folder", {marker, "/home/u/Été/My Files"}, InstanceRequest::pasteInto("/home/u/Été/My Files")},
      {"a folder at the length limit", {marker, longest}, InstanceRequest::pasteInto(longest)},
      {"a folder past the length limit", {marker, tooLong}, std::nullopt},
      {"a relative folder", {marker, "home/u"}, std::nullopt},
      {"an empty folder", {marker, ""}, std::nullopt},
      {"a folder with ..", {marker, "/home/u/../../etc"}, std::nullopt},
      {"a folder with .", {marker, "/home/./u"}, std::nullopt},
      {"a folder with a NUL", {marker, std::string("/home/u\0/x", 10)}, std::nullopt},
      {"no folder", {marker}, std::nullopt},
      {"an extra field", {marker, "/home/u", "/tmp"}, std::nullopt},
      {"the marker twice", {marker, marker}, std::nullopt},
      {"the marker after a link", {"quandrel://x", marker, "/home/u"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InstanceRequest::parse(c.arguments), c.request) << c.name;
    if (c.request) {
      EXPECT_EQ(c.request->arguments(), c.arguments) << c.name;
    }
  }
}

TEST(InstanceRequestTest, APathWithANulCannotBeSentWhole) {
  // The framing ends every argument at a NUL: a NUL in the folder would turn
  // into an extra field, which the running instance refuses.
  const std::string marker(InstanceRequest::kPasteIntoArgument);
  EXPECT_FALSE(InstanceMessage::encode({marker, std::string("/a\0/b", 5)}));
  const auto split = InstanceMessage::decodePayload(bytesOf(marker + '\0' + "/a" + '\0' + "/b" + '\0'));
  ASSERT_TRUE(split);
  EXPECT_FALSE(InstanceRequest::parse(*split));
}

}  // namespace
}  // namespace quandrel

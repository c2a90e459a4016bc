#include "engine/wire/workspace_display_summary.h"

#include <gtest/gtest.h>

#include <vector>

namespace quandrel {
namespace {

using Summaries = std::vector<WorkspaceDisplaySummary>;

WorkspaceDisplaySummary at(std::int64_t column, std::int64_t row, std::optional<std::string> name = std::nullopt) {
  return WorkspaceDisplaySummary{column, row, std::move(name), std::nullopt};
}

Summaries row0(std::size_t count) {
  Summaries list;
  for (std::size_t i = 0; i < count; ++i) list.push_back(at(static_cast<std::int64_t>(i) - 8, 0));
  return list;
}

TEST(WorkspaceDisplaySummaryTest, Validity) {
  struct Case {
    const char* what;
    Summaries list;
    bool valid;
  };
  std::string name512(510, 'a');
  name512 += "\xC3\xA9";  // 512 bytes, the last character two bytes long
  const Case cases[] = {
      {"single origin without name", {at(0, 0)}, true},
      {"empty list", {}, false},
      {"16 summaries", row0(16), true},
      {"17 summaries", row0(17), false},
      {"no origin", {at(1, 0)}, false},
      {"two in one cell", {at(0, 0), at(1, 0), at(1, 0)}, false},
      {"column 33", {at(0, 0), at(33, 0)}, false},
      {"row -33", {at(0, 0), at(0, -33)}, false},
      {"both bounds", {at(0, 0), at(-32, 32), at(32, -32)}, true},
      {"empty name", {at(0, 0, "")}, true},
      {"512-byte name", {at(0, 0, name512)}, true},
      {"513-byte name", {at(0, 0, std::string(513, 'a'))}, false},
      {"line feed", {at(0, 0, "Studio\nDisplay")}, false},
      {"tab", {at(0, 0, "Studio\tDisplay")}, false},
      {"format character", {at(0, 0, "Studio\xE2\x80\xAE")}, false},
      {"bad name after origin", {at(0, 0), at(1, 0, "\x7F")}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(WorkspaceDisplaySummary::valid(c.list), c.valid) << c.what;
}

TEST(WorkspaceDisplaySummaryTest, TitleUsesTheNameOnlyForANamedExternalDisplay) {
  EXPECT_EQ((WorkspaceDisplaySummary{1, 0, "LG UltraFine", false}).title("Anna's laptop"), "LG UltraFine");
  EXPECT_EQ((WorkspaceDisplaySummary{0, 0, "Built-in Retina", true}).title("Anna's laptop"), "Anna's laptop");
  EXPECT_EQ((WorkspaceDisplaySummary{0, 0, "Built-in Retina", std::nullopt}).title("Anna's laptop"), "Anna's laptop");
  EXPECT_EQ((WorkspaceDisplaySummary{1, 0, "", false}).title("Anna's laptop"), "Anna's laptop");
  EXPECT_EQ((WorkspaceDisplaySummary{1, 0, std::nullopt, false}).title("Anna's laptop"), "Anna's laptop");
}

TEST(WorkspaceDisplaySummaryTest, JsonForm) {
  const WorkspaceDisplaySummary full{-1, 2, "Side", false};
  EXPECT_EQ(WorkspaceDisplaySummary::fromJson(full.toJson()), full);
  EXPECT_EQ(json::serialize(WorkspaceDisplaySummary{3, -4}.toJson()), R"({"column":3,"row":-4})");
  EXPECT_EQ(WorkspaceDisplaySummary::fromJson(json::parse(R"({"column":0,"row":0,"name":null,"builtIn":null})")),
            (WorkspaceDisplaySummary{0, 0}));
  for (const char* text : {R"({"column":0})", R"({"row":0})", R"({"column":"0","row":0})",
                           R"({"column":0,"row":0,"builtIn":"no"})"}) {
    EXPECT_THROW(WorkspaceDisplaySummary::fromJson(json::parse(text)), json::DecodeError) << text;
  }
}

}  // namespace
}  // namespace quandrel

#include "engine/wire/records/device_placement.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace quandrel {

namespace {

struct NamedCell {
  DevicePlacement cell;
  std::string_view name;
  std::string_view label;
};

constexpr std::array<NamedCell, 14> kNamedCells{{
    {DevicePlacement::topLeft, "topLeft", "Above left"},
    {DevicePlacement::top, "top", "Above"},
    {DevicePlacement::topRight, "topRight", "Above right"},
    {DevicePlacement::left, "left", "Left"},
    {DevicePlacement::right, "right", "Right"},
    {DevicePlacement::bottomLeft, "bottomLeft", "Below left"},
    {DevicePlacement::bottom, "bottom", "Below"},
    {DevicePlacement::bottomRight, "bottomRight", "Below right"},
    {DevicePlacement::topFarLeft, "topFarLeft", "Above far left"},
    {DevicePlacement::topFarRight, "topFarRight", "Above far right"},
    {DevicePlacement::farLeft, "farLeft", "Far left"},
    {DevicePlacement::farRight, "farRight", "Far right"},
    {DevicePlacement::bottomFarLeft, "bottomFarLeft", "Below far left"},
    {DevicePlacement::bottomFarRight, "bottomFarRight", "Below far right"},
}};

constexpr std::string_view kCellWord = "cell";
constexpr char kSeparator = ':';
constexpr std::string_view kPositionFormat = "Position %d, %d";
constexpr std::string_view kInvalidPlacement = "Invalid workspace placement";
constexpr std::string_view kArrow = "arrow";

const NamedCell* namedCell(const DevicePlacement& p) {
  auto it = std::find_if(kNamedCells.begin(), kNamedCells.end(), [&](const NamedCell& n) { return n.cell == p; });
  return it == kNamedCells.end() ? nullptr : &*it;
}

// A decimal integer with an optional leading "+" or "-" and nothing else.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
  bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Fills "%d" placeholders (and their positional forms "%1$d", "%2$d") with the
// given numbers and "%%" with "%"; anything else is copied as it stands, so a
// translated format can never read beyond the two numbers it is given.
std::string fillPosition(std::string_view format, std::int64_t first, std::int64_t second) {
  const std::int64_t values[] = {first, second};
  std::size_t next = 0;
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    std::string_view rest = format.substr(i);
    if (rest.starts_with("%%")) {
      out.push_back('%');
      ++i;
    } else if (rest.starts_with("%d") && next < 2) {
      out += std::to_string(values[next++]);
      ++i;
    } else if ((rest.starts_with("%1$d") || rest.starts_with("%2$d"))) {
      out += std::to_string(values[rest[1] - '1']);
      i += 3;
    } else {
      out.push_back(format[i]);
    }
  }
  return out;
}

}  // namespace

std::string DevicePlacement::rawValue() const {
  if (const NamedCell* n = namedCell(*this)) return std::string(n->name);
  return std::string(kCellWord) + kSeparator + std::to_string(column_) + kSeparator + std::to_string(row_);
}

std::optional<DevicePlacement> DevicePlacement::fromRawValue(std::string_view text) {
  for (const auto& n : kNamedCells)
    if (n.name == text) return n.cell;
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(kSeparator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    if (pieces.size() > 3) return std::nullopt;
    start = end + 1;
  }
  if (pieces.size() != 3 || pieces[0] != kCellWord) return std::nullopt;
  auto column = parseDecimal(pieces[1]);
  auto row = parseDecimal(pieces[2]);
  if (!column || !row) return std::nullopt;
  return make(*column, *row);
}

std::string_view DevicePlacement::labelKey() const {
  if (const NamedCell* n = namedCell(*this)) return n->label;
  return kPositionFormat;
}

std::string DevicePlacement::label(const std::function<std::string(std::string_view)>& localize) const {
  std::string_view key = labelKey();
  std::string text = localize ? localize(key) : std::string(key);
  if (namedCell(*this)) return text;
  return fillPosition(text, column_, row_);
}

std::string DevicePlacement::systemImage() const {
  std::string name(kArrow);
  if (row_ != 0) name += row_ < 0 ? ".up" : ".down";
  if (column_ != 0) name += column_ < 0 ? ".left" : ".right";
  return name;
}

HandoffEdge DevicePlacement::fallbackEdge() const {
  if (column_ < 0) return HandoffEdge::left;
  if (column_ > 0) return HandoffEdge::right;
  return row_ < 0 ? HandoffEdge::top : HandoffEdge::bottom;
}

DevicePlacement DevicePlacement::legacyPlacement() const {
  std::int64_t column = std::clamp<std::int64_t>(column_, -2, 2);
  std::int64_t row = (row_ > 0) - (row_ < 0);
  return DevicePlacement(column, row);
}

json::Json DevicePlacement::toJson() const { return rawValue(); }

DevicePlacement DevicePlacement::fromJson(const json::Json& j) {
  if (!j.is_string()) json::throwDecode(kInvalidPlacement);
  auto placement = fromRawValue(j.get_ref<const std::string&>());
  if (!placement) json::throwDecode(kInvalidPlacement);
  return *placement;
}

}  // namespace quandrel

#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel::platform {

// The keyboard layouts of this session as XKB names them, and those the
// system's XKB rules registry knows with their languages. Pure functions and
// immutable values, any thread.

// The input-source identifier of an XKB layout and variant: "xkb:us",
// "xkb:de(nodeadkeys)".
std::string xkbSourceID(std::string_view layout, std::string_view variant);

// What the `_XKB_RULES_NAMES` root property says: the rules file and the
// input-source identifier of each configured group, in group order.
struct XkbRulesNames {
  std::string rules;
  std::vector<std::string> groupIDs;

  friend bool operator==(const XkbRulesNames&, const XkbRulesNames&) = default;
};

// Reads the property's value: NUL-separated rules, model, layouts, variants
// and options, the layouts and variants comma-separated per group. Absent
// when it names no layout or a name holds a character no XKB name has
// (the property is anyone's to write).
std::optional<XkbRulesNames> parseXkbRulesNames(std::string_view value);

// The ISO 639-1 code of an ISO 639-2/3 language code when it has one
// ("deu" -> "de"), else the code itself.
std::string twoLetterLanguage(std::string_view iso639);

// The layouts one rules file of the registry lists (the exotic ones too),
// each with the first language of its list (a variant without a list has
// its layout's), in two-letter form where one exists.
class XkbRegistry {
public:
  // The registry of `rules`, read once per rules name for the process's
  // life; empty when the name is not a plain file name or the registry
  // cannot be read.
  static std::shared_ptr<const XkbRegistry> forRules(const std::string& rules);

  explicit XkbRegistry(std::map<std::string, std::optional<std::string>, std::less<>> languages)
      : languages_(std::move(languages)) {}

  bool knows(std::string_view id) const { return languages_.find(id) != languages_.end(); }
  // The language of the layout `id`; absent when it has none or is unknown.
  std::optional<std::string> language(std::string_view id) const;
  bool empty() const { return languages_.empty(); }

private:
  std::map<std::string, std::optional<std::string>, std::less<>> languages_;
};

}  // namespace quandrel::platform

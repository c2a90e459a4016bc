#include "platform/linux/xcb/xkb_registry.h"

#include <xkbcommon/xkbregistry.h>

#include <algorithm>
#include <mutex>
#include <ranges>

namespace quandrel::platform {

namespace {

// Layout, variant and rules names as xkeyboard-config spells them; anything
// else is refused rather than carried into an identifier or a file name.
bool plainXkbName(std::string_view name) {
  return name.size() <= 64 && std::ranges::all_of(name, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-' || c == '.' || c == '+';
         });
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (auto part : std::views::split(text, separator)) parts.emplace_back(part.begin(), part.end());
  return parts;
}

std::optional<std::string> firstLanguage(rxkb_layout* layout) {
  rxkb_iso639_code* code = rxkb_layout_get_iso639_first(layout);
  if (code == nullptr) return std::nullopt;
  const char* text = rxkb_iso639_code_get_code(code);
  if (text == nullptr || *text == '\0') return std::nullopt;
  return twoLetterLanguage(text);
}

std::shared_ptr<const XkbRegistry> parse(const std::string& rules) {
  std::map<std::string, std::optional<std::string>, std::less<>> languages;
  rxkb_context* context = rxkb_context_new(RXKB_CONTEXT_LOAD_EXOTIC_RULES);
  if (context == nullptr) return std::make_shared<XkbRegistry>(std::move(languages));
  rxkb_context_set_log_level(context, RXKB_LOG_LEVEL_CRITICAL);
  if (rxkb_context_parse(context, rules.c_str())) {
    // Layouts come before their variants, so a variant without languages
    // finds its layout's.
    for (rxkb_layout* layout = rxkb_layout_first(context); layout != nullptr; layout = rxkb_layout_next(layout)) {
      const char* name = rxkb_layout_get_name(layout);
      const char* variant = rxkb_layout_get_variant(layout);
      if (name == nullptr) continue;
      std::optional<std::string> language = firstLanguage(layout);
      if (!language && variant != nullptr) {
        auto base = languages.find(xkbSourceID(name, ""));
        if (base != languages.end()) language = base->second;
      }
      languages.try_emplace(xkbSourceID(name, variant == nullptr ? "" : variant), std::move(language));
    }
  }
  rxkb_context_unref(context);
  return std::make_shared<XkbRegistry>(std::move(languages));
}

}  // namespace

std::string xkbSourceID(std::string_view layout, std::string_view variant) {
  std::string id = "xkb:";
  id += layout;
  if (!variant.empty()) {
    id += '(';
    id += variant;
    id += ')';
  }
  return id;
}

std::optional<XkbRulesNames> parseXkbRulesNames(std::string_view value) {
  const std::vector<std::string_view> fields = split(value, '\0');
  if (fields.size() < 3 || fields[2].empty()) return std::nullopt;
  XkbRulesNames names;
  if (!plainXkbName(fields[0])) return std::nullopt;
  names.rules = std::string(fields[0]);
  const std::vector<std::string_view> layouts = split(fields[2], ',');
  const std::vector<std::string_view> variants = fields.size() > 3 ? split(fields[3], ',') : std::vector<std::string_view>{};
  for (std::size_t group = 0; group < layouts.size(); ++group) {
    const std::string_view variant = group < variants.size() ? variants[group] : std::string_view{};
    if (layouts[group].empty() || !plainXkbName(layouts[group]) || !plainXkbName(variant)) return std::nullopt;
    names.groupIDs.push_back(xkbSourceID(layouts[group], variant));
  }
  return names;
}

std::shared_ptr<const XkbRegistry> XkbRegistry::forRules(const std::string& rules) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const XkbRegistry>> loaded;
  std::lock_guard lock(mutex);
  auto& registry = loaded[rules];
  if (!registry) {
    const bool fileName = !rules.empty() && plainXkbName(rules) && rules.find("..") == std::string::npos;
    registry = fileName ? parse(rules) : std::make_shared<XkbRegistry>(decltype(languages_){});
  }
  return registry;
}

std::optional<std::string> XkbRegistry::language(std::string_view id) const {
  auto found = languages_.find(id);
  return found == languages_.end() ? std::nullopt : found->second;
}

}  // namespace quandrel::platform

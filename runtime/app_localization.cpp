#include "runtime/app_localization.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "runtime/atomic_file.h"
#include "runtime/error.h"
#include "runtime/logger.h"

namespace quandrel {

namespace {

const Logger& localizationLogger() {
  static const Logger* const instance = new Logger("localization");
  return *instance;
}

// "fr_CA.UTF-8@euro" -> "fr-CA"; nothing for C, POSIX or an empty text.
std::optional<std::string> identifierFromLocaleName(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  std::string identifier(name);
  std::replace(identifier.begin(), identifier.end(), '_', '-');
  return identifier;
}

std::string lowerCaseLanguage(std::string_view identifier) {
  std::string language(identifier.substr(0, identifier.find_first_of("-_")));
  for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return language;
}

// A table file: an object whose values are texts or objects of forms keyed by
// plural category. Throws when it is anything else.
template <typename Entry>
std::map<std::string, Entry, std::less<>> readTableAs(const std::filesystem::path& path) {
  const json::Json table = json::parse(readFileBounded(path, LanguageBundle::kMaximumTableBytes));
  if (!table.is_object()) throw std::runtime_error("not an object");
  std::map<std::string, Entry, std::less<>> entries;
  for (const auto& [key, value] : table.items()) {
    Entry& entry = entries[key];
    if (value.is_string()) {
      entry.text = value.template get<std::string>();
      continue;
    }
    if (!value.is_object() || value.empty()) throw std::runtime_error("not a text");
    for (const auto& [name, form] : value.items()) {
      const auto category = pluralCategoryNamed(name);
      if (!category || !form.is_string()) throw std::runtime_error("not a plural form");
      entry.forms[*category] = form.template get<std::string>();
    }
  }
  return entries;
}

}  // namespace

void saveInterfaceLanguage(InterfaceLanguage language, UserDefaults& defaults) {
  if (language == InterfaceLanguage::system) {
    defaults.remove(kInterfaceLanguagePreferenceKey);
  } else {
    defaults.set(kInterfaceLanguagePreferenceKey, std::string(json::enumToString(language)));
  }
}

InterfaceLanguage savedInterfaceLanguage(const UserDefaults& defaults) {
  const auto stored = defaults.string(kInterfaceLanguagePreferenceKey);
  if (!stored) return InterfaceLanguage::system;
  return json::enumFromString<InterfaceLanguage>(*stored).value_or(InterfaceLanguage::system);
}

LanguageBundle::LanguageBundle(const std::filesystem::path& folder, std::string language)
    : language_(std::move(language)) {
  std::error_code error;
  std::filesystem::directory_iterator files(folder, error);
  if (error) return;
  for (const auto& file : files) {
    const auto& path = file.path();
    if (path.extension() != ".json") continue;
    try {
      tables_.emplace(path.stem().string(), readTableAs<Entry>(path));
    } catch (const std::exception&) {
      localizationLogger().error("Language table {} is unreadable and left out", {pub(path.string())});
    }
  }
}

const LanguageBundle::Entry* LanguageBundle::entry(std::string_view key, std::optional<std::string_view> table) const {
  auto found = tables_.find(table.value_or(kDefaultTable));
  if (found == tables_.end()) return nullptr;
  auto entry = found->second.find(key);
  return entry == found->second.end() ? nullptr : &entry->second;
}

std::optional<std::string> LanguageBundle::text(std::string_view key, std::optional<std::string_view> table) const {
  const Entry* found = entry(key, table);
  if (!found || !found->forms.empty()) return std::nullopt;
  return found->text;
}

std::optional<std::string> LanguageBundle::countedText(std::string_view key, std::uint64_t count,
                                                       std::optional<std::string_view> table) const {
  const Entry* found = entry(key, table);
  if (!found) return std::nullopt;
  const auto form = found->forms.find(pluralCategory(language_, count));
  if (form == found->forms.end()) return std::nullopt;
  return form->second;
}

AppLocalization::AppLocalization(std::filesystem::path resources, std::vector<std::string> systemLanguages)
    : resources_(std::move(resources)), systemLanguages_(std::move(systemLanguages)) {
  locale_ = resolveIdentifier(InterfaceLanguage::system, systemLanguages_);
  activeBundle_ = bundleFor(locale_);
}

AppLocalization& AppLocalization::shared() {
  static AppLocalization* const instance = new AppLocalization(defaultResources(), environmentLanguages());
  return *instance;
}

void AppLocalization::apply(InterfaceLanguage language, UserDefaults* defaults) {
  if (defaults) saveInterfaceLanguage(language, *defaults);
  const std::string identifier = resolveIdentifier(language, systemLanguages_);
  {
    const std::lock_guard lock(stateMutex_);
    if (selection_ == language && locale_ == identifier) return;
  }
  auto bundle = bundleFor(identifier);
  {
    const std::lock_guard lock(bundleMutex_);
    activeBundle_ = std::move(bundle);
  }
  {
    const std::lock_guard lock(stateMutex_);
    selection_ = language;
  }
  publish(Published::selection);
  {
    const std::lock_guard lock(stateMutex_);
    locale_ = identifier;
  }
  publish(Published::locale);
}

InterfaceLanguage AppLocalization::selection() const {
  const std::lock_guard lock(stateMutex_);
  return selection_;
}

std::string AppLocalization::locale() const {
  const std::lock_guard lock(stateMutex_);
  return locale_;
}

std::shared_ptr<const LanguageBundle> AppLocalization::activeBundle() const {
  const std::lock_guard lock(bundleMutex_);
  return activeBundle_;
}

std::string AppLocalization::localized(std::string_view key, std::string_view value,
                                       std::optional<std::string_view> table) const {
  if (auto text = activeBundle()->text(key, table)) return std::move(*text);
  return std::string(value.empty() ? key : value);
}

std::string AppLocalization::localizedCount(std::string_view key, std::string_view englishOne,
                                            std::uint64_t count) const {
  if (auto text = activeBundle()->countedText(key, count)) return std::move(*text);
  const bool one = pluralCategory("en", count) == PluralCategory::one && !englishOne.empty();
  return std::string(one ? englishOne : key);
}

std::string AppLocalization::string(std::string_view key, std::string_view /*comment*/) {
  return shared().localized(key);
}

std::uint64_t AppLocalization::addObserver(Observer observer) {
  const std::lock_guard lock(observerMutex_);
  const std::uint64_t token = nextToken_++;
  observers_.emplace(token, std::move(observer));
  return token;
}

void AppLocalization::removeObserver(std::uint64_t token) {
  const std::lock_guard lock(observerMutex_);
  observers_.erase(token);
}

void AppLocalization::publish(Published change) {
  std::vector<Observer> current;
  {
    const std::lock_guard lock(observerMutex_);
    for (const auto& [token, observer] : observers_) current.push_back(observer);
  }
  // Called without the lock, so an observer may look texts up or (un)subscribe.
  for (const auto& observer : current) observer(change);
}

std::shared_ptr<const LanguageBundle> AppLocalization::bundleFor(const std::string& identifier) const {
  const std::filesystem::path folder = resources_ / identifier;
  std::error_code error;
  if (!resources_.empty() && std::filesystem::is_directory(folder, error))
    return std::make_shared<const LanguageBundle>(folder, identifier);
  return std::make_shared<const LanguageBundle>(resources_, identifier);
}

std::string AppLocalization::resolveIdentifier(InterfaceLanguage language,
                                               const std::vector<std::string>& systemLanguages) {
  if (language != InterfaceLanguage::system) return std::string(json::enumToString(language));
  for (const auto& preference : systemLanguages) {
    const std::string candidate = lowerCaseLanguage(preference);
    for (auto identifier : kLanguageIdentifiers)
      if (candidate == identifier) return candidate;
  }
  return std::string(kLanguageIdentifiers.front());
}

std::filesystem::path AppLocalization::defaultResources() {
  if (const char* overridden = std::getenv(std::string(kResourcesVariable).c_str()); overridden && *overridden)
    return overridden;
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return executable.parent_path().parent_path() / "share" / "quandrel" / "languages";
}

std::vector<std::string> AppLocalization::environmentLanguages() {
  std::vector<std::string> languages;
  if (const char* list = std::getenv("LANGUAGE"); list && *list) {
    std::string_view rest(list);
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      if (auto identifier = identifierFromLocaleName(rest.substr(0, colon))) languages.push_back(*identifier);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    if (auto identifier = identifierFromLocaleName(value)) languages.push_back(*identifier);
    break;  // the first one set is in force
  }
  return languages;
}

}  // namespace quandrel

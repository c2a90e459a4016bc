#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/json.h"
#include "runtime/plural_rules.h"
#include "runtime/user_defaults.h"

namespace quandrel {

// The interface language the user chose: the system's language or one of
// seven. Stored under kInterfaceLanguagePreferenceKey as its raw value; the
// key is absent while the choice is `system`.
enum class InterfaceLanguage { system, en, de, es, fr, it, pt, ru };

inline constexpr std::string_view kInterfaceLanguagePreferenceKey = "QuandrelInterfaceLanguage";

// Removes the key for `system`, sets the raw value for every other choice.
void saveInterfaceLanguage(InterfaceLanguage language, UserDefaults& defaults);
// The stored choice; `system` when the key is absent, not a string, or holds
// anything but one of the eight raw values (case-sensitive).
InterfaceLanguage savedInterfaceLanguage(const UserDefaults& defaults);

// One language's texts: the tables "<table>.json" of one resource folder, each
// a JSON object mapping an English text to its translation. A counted text
// maps to an object of its forms, one per plural category of the language
// ("one", "few", "many", "other"; see runtime/plural_rules.h). Immutable
// once loaded, so lookups need no lock.
class LanguageBundle {
public:
  static constexpr std::string_view kDefaultTable = "Localizable";
  static constexpr std::size_t kMaximumTableBytes = 4 * 1048576;

  // Loads every table in `folder`, whose texts are in `language` (an
  // identifier such as "ru": it decides the plural forms); a table that is not
  // such an object is reported and left out. A missing folder gives an empty
  // bundle.
  explicit LanguageBundle(const std::filesystem::path& folder, std::string language = "en");

  // The text for `key` in `table` (the default table when absent), if any; a
  // counted text has none here.
  std::optional<std::string> text(std::string_view key, std::optional<std::string_view> table = std::nullopt) const;
  // The form of counted text `key` for `count`, if the table has that form.
  std::optional<std::string> countedText(std::string_view key, std::uint64_t count,
                                         std::optional<std::string_view> table = std::nullopt) const;
  const std::string& language() const { return language_; }

private:
  // A translation: its text, or the forms of a counted text.
  struct Entry {
    std::string text;
    std::map<PluralCategory, std::string> forms;
  };
  const Entry* entry(std::string_view key, std::optional<std::string_view> table) const;

  std::string language_;
  std::map<std::string, std::map<std::string, Entry, std::less<>>, std::less<>> tables_;
};

// The process-wide interface language: the active choice, its language
// identifier ("en", "de", ...) and the bundle every user-visible text is looked
// up in, with the English text as key. Switching takes effect at once for every
// later lookup, on any thread.
//
// Resources: one folder per language identifier inside the resources folder
// (e.g. "<resources>/de/Localizable.json"); without a folder for the active
// language the resources folder itself answers, and without an entry the key
// (the English text) comes back.
class AppLocalization {
public:
  // What changed: published on the thread that calls apply(), selection first.
  enum class Published { selection, locale };
  using Observer = std::function<void(Published)>;

  static constexpr std::array<std::string_view, 7> kLanguageIdentifiers{"en", "de", "es", "fr", "it", "pt", "ru"};
  // Environment variable naming the resources folder (used by tests and by
  // runs from the build tree).
  static constexpr std::string_view kResourcesVariable = "QUANDREL_LANGUAGE_RESOURCES";

  // `system` selected; `systemLanguages` is the user's preference list
  // (identifiers such as "fr-CA"), captured once. Publishes nothing.
  AppLocalization(std::filesystem::path resources, std::vector<std::string> systemLanguages);

  // The one instance, created on first use (exactly once, from any thread) with
  // defaultResources() and environmentLanguages().
  static AppLocalization& shared();

  // Makes `language` active; with `defaults` it is also stored there (removed
  // for `system`). When neither the choice nor the resolved identifier changes,
  // nothing else happens and nothing is published. Otherwise the active bundle
  // is replaced before `selection` and then `locale` are published.
  void apply(InterfaceLanguage language, UserDefaults* defaults = nullptr);

  InterfaceLanguage selection() const;
  // The active language identifier, e.g. "fr".
  std::string locale() const;

  // The active bundle's text for `key`; without one `value` when it is not
  // empty, else the key itself.
  std::string localized(std::string_view key, std::string_view value = {},
                        std::optional<std::string_view> table = std::nullopt) const;
  // The lookup every user-visible text uses: the shared instance's active
  // bundle, no table, no default value. `comment` names where the text is
  // shown (for translators) and does not change the result.
  static std::string string(std::string_view key, std::string_view comment = {});
  // The active bundle's form of counted text `key` for `count` (by the
  // active language's plural rules); without one, English: `englishOne` for
  // one, else the key.
  std::string localizedCount(std::string_view key, std::string_view englishOne, std::uint64_t count) const;

  // Called after each published change. Returns a token for removeObserver.
  std::uint64_t addObserver(Observer observer);
  void removeObserver(std::uint64_t token);

  // A choice other than `system` is its raw value; `system` is the first
  // preference whose language is one of the seven, else "en".
  static std::string resolveIdentifier(InterfaceLanguage language, const std::vector<std::string>& systemLanguages);
  // QUANDREL_LANGUAGE_RESOURCES when set, else "../share/quandrel/languages"
  // next to the running executable.
  static std::filesystem::path defaultResources();
  // The user's languages from LANGUAGE, then LC_ALL, LC_MESSAGES, LANG
  // ("fr_CA.UTF-8" becomes "fr-CA"; C and POSIX are skipped).
  static std::vector<std::string> environmentLanguages();

private:
  std::shared_ptr<const LanguageBundle> bundleFor(const std::string& identifier) const;
  std::shared_ptr<const LanguageBundle> activeBundle() const;
  void publish(Published change);

  const std::filesystem::path resources_;
  const std::vector<std::string> systemLanguages_;

  // selection_ and locale_ change only in apply(), guarded by stateMutex_.
  mutable std::mutex stateMutex_;
  InterfaceLanguage selection_ = InterfaceLanguage::system;
  std::string locale_;

  mutable std::mutex bundleMutex_;  // guards activeBundle_ only; lookups run outside it
  std::shared_ptr<const LanguageBundle> activeBundle_;

  std::mutex observerMutex_;
  std::uint64_t nextToken_ = 1;
  std::map<std::uint64_t, Observer> observers_;
};

}  // namespace quandrel

template <>
struct quandrel::json::EnumStrings<quandrel::InterfaceLanguage> {
  using L = quandrel::InterfaceLanguage;
  static constexpr std::array<std::pair<L, std::string_view>, 8> table{{
      {L::system, "system"},
      {L::en, "en"},
      {L::de, "de"},
      {L::es, "es"},
      {L::fr, "fr"},
      {L::it, "it"},
      {L::pt, "pt"},
      {L::ru, "ru"},
  }};
};

#include "engine/settings/interface_language.h"

namespace quandrel {

namespace {

constexpr std::string_view kSystemLanguage = "System language";

}  // namespace

std::string nativeName(InterfaceLanguage language, const AppLocalization& localization) {
  switch (language) {
    case InterfaceLanguage::system: return localization.localized(kSystemLanguage);
    case InterfaceLanguage::en: return "English";
    case InterfaceLanguage::de: return "Deutsch";
    case InterfaceLanguage::es: return "Espa\u00F1ol";
    case InterfaceLanguage::fr: return "Fran\u00E7ais";
    case InterfaceLanguage::it: return "Italiano";
    case InterfaceLanguage::pt: return "Portugu\u00EAs";
    case InterfaceLanguage::ru: return "\u0420\u0443\u0441\u0441\u043A\u0438\u0439";
  }
  return {};
}

void configureInterfaceLanguageForLaunch(AppLocalization& localization, const UserDefaults& defaults,
                                         std::optional<InterfaceLanguage> selection) {
  localization.apply(selection.value_or(savedInterfaceLanguage(defaults)));
}

}  // namespace quandrel

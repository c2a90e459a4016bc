#include "runtime/time_formatter.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace quandrel {

struct TimeFormatter::Impl {
  std::unique_ptr<icu::DateFormat> format;
};

TimeFormatter::TimeFormatter(std::string_view locale, std::string_view timeZone) : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale where = icu::Locale::forLanguageTag(std::string(locale), status);
  if (U_FAILURE(status)) where = icu::Locale::getRoot();
  impl_->format.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, where));
  if (impl_->format) {
    impl_->format->adoptTimeZone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(timeZone.data(),
                                                                                    static_cast<int32_t>(timeZone.size())))));
  }
}

TimeFormatter::~TimeFormatter() = default;

std::string TimeFormatter::format(Date date) const {
  if (!impl_->format) return {};
  icu::UnicodeString text;
  impl_->format->format(static_cast<UDate>(date.unixSeconds() * 1000.0), text);
  std::string written;
  text.toUTF8String(written);
  return written;
}

std::string TimeFormatter::currentTimeZone() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  icu::UnicodeString id;
  zone->getID(id);
  std::string written;
  id.toUTF8String(written);
  return written;
}

}  // namespace quandrel

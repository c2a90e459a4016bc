#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "runtime/date.h"

namespace quandrel {

// Writes the time of day of a date as people of one locale read it, in the
// medium style (hours, minutes and seconds; "10:15:02" in English with a
// 24-hour clock, "10:15:02 AM" with a 12-hour one), in one time zone.
// Building one is the costly part; `format` is cheap. Not thread-safe.
class TimeFormatter {
public:
  // `locale`: a language identifier ("en", "fr-CA"); `timeZone`: an IANA
  // name ("Europe/Paris"); an unknown one formats in GMT.
  TimeFormatter(std::string_view locale, std::string_view timeZone);
  ~TimeFormatter();
  TimeFormatter(const TimeFormatter&) = delete;
  TimeFormatter& operator=(const TimeFormatter&) = delete;

  std::string format(Date date) const;

  // The system's current time zone by its IANA name.
  static std::string currentTimeZone();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quandrel

#pragma once

#include <compare>

namespace quandrel {

// A wall-clock instant, kept as seconds since 2001-01-01 00:00:00 UTC, the
// form every stored and transmitted date takes.
struct Date {
  // Seconds between 1970-01-01 and 2001-01-01.
  static constexpr double kReferenceDateInUnixSeconds = 978307200.0;

  double secondsSinceReferenceDate = 0;

  static Date now();
  static constexpr Date fromUnixSeconds(double seconds) { return Date{seconds - kReferenceDateInUnixSeconds}; }
  constexpr double unixSeconds() const { return secondsSinceReferenceDate + kReferenceDateInUnixSeconds; }
  constexpr Date addingSeconds(double seconds) const { return Date{secondsSinceReferenceDate + seconds}; }

  friend constexpr bool operator==(const Date&, const Date&) = default;
  friend constexpr auto operator<=>(const Date&, const Date&) = default;
};

}  // namespace quandrel

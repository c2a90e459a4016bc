#pragma once

// The one JSON helper set every record uses. The rules it enforces:
// - keys are field names; an optional field is written only when present;
// - on reading, a missing key and a null both read as absent; required keys
//   are required (no default fills a missing key); unknown keys are ignored;
// - integers are checked for fraction, sign and width;
// - doubles must be finite, on writing and on reading;
// - bytes are padded standard Base64, UUIDs upper-case text, dates seconds
//   since 2001-01-01 UTC, enumerations their exact raw strings.
// Reading failures throw `json::DecodeError`, writing failures `json::EncodeError`.

#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/bytes.h"
#include "runtime/date.h"
#include "runtime/uuid.h"

namespace quandrel::json {

using Json = nlohmann::json;

// The payload could not be read as the expected form.
class DecodeError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A value could not be written (a non-finite double, text that is not UTF-8).
class EncodeError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Text in, one JSON value out; DecodeError for anything that is not exactly one JSON value.
Json parse(std::string_view text);
Json parse(ByteSpan data);
// Compact text; "/" inside strings is written as "\/". EncodeError on invalid UTF-8.
std::string serialize(const Json& value);
Bytes serializeBytes(const Json& value);

// Enumerations with string raw values specialise this with a table:
//   template <> struct EnumStrings<HandoffEdge> {
//     static constexpr std::array<std::pair<HandoffEdge, std::string_view>, 4> table{{...}};
//   };
// The table's order is the enumeration's declared order.
template <typename E>
struct EnumStrings;

template <typename E>
concept StringEnum = std::is_enum_v<E> && requires { EnumStrings<E>::table; };

template <StringEnum E>
constexpr std::string_view enumToString(E value) {
  for (const auto& [v, text] : EnumStrings<E>::table)
    if (v == value) return text;
  return {};
}

// Exact, case-sensitive match of a raw value; anything else gives nothing.
template <StringEnum E>
constexpr std::optional<E> enumFromString(std::string_view text) {
  for (const auto& [v, raw] : EnumStrings<E>::table)
    if (raw == text) return v;
  return std::nullopt;
}

template <StringEnum E>
constexpr auto allCases() {
  std::array<E, EnumStrings<E>::table.size()> cases{};
  for (std::size_t i = 0; i < cases.size(); ++i) cases[i] = EnumStrings<E>::table[i].first;
  return cases;
}

// Codec<T>: static Json encode(const T&) and static T decode(const Json&).
template <typename T, typename = void>
struct Codec;

// A record type gets its codec from `Json toJson() const` and `static T fromJson(const Json&)`.
template <typename T>
concept JsonRecord = requires(const T& value, const Json& j) {
  { value.toJson() } -> std::same_as<Json>;
  { T::fromJson(j) } -> std::same_as<T>;
};

template <typename T>
Json encode(const T& value) {
  return Codec<T>::encode(value);
}

template <typename T>
T decode(const Json& value) {
  return Codec<T>::decode(value);
}

// Decodes text straight to a value; DecodeError on bad JSON or a bad value.
template <typename T>
T decodeText(std::string_view text) {
  return decode<T>(parse(text));
}

[[noreturn]] void throwDecode(std::string_view what);
[[noreturn]] void throwEncode(std::string_view what);

// Reads one JSON object, field by field.
class Reader {
public:
  // DecodeError unless `value` is an object. The object must outlive the reader.
  explicit Reader(const Json& value);

  // The value of a required key; DecodeError when missing, null or of the wrong form.
  template <typename T>
  T required(std::string_view key) const {
    const Json* v = find(key);
    if (!v) throwDecode(std::string("missing key \"").append(key).append("\""));
    return decodeField<T>(key, *v);
  }

  // Absent when the key is missing or null; DecodeError when present but of the wrong form.
  template <typename T>
  std::optional<T> optional(std::string_view key) const {
    const Json* v = find(key);
    if (!v) return std::nullopt;
    return decodeField<T>(key, *v);
  }

  // The raw value of a key, null and missing both giving nullptr.
  const Json* find(std::string_view key) const;

private:
  template <typename T>
  static T decodeField(std::string_view key, const Json& v) {
    try {
      return Codec<T>::decode(v);
    } catch (const DecodeError& e) {
      throwDecode(std::string("key \"").append(key).append("\": ").append(e.what()));
    }
  }

  const Json& object_;
};

// Builds one JSON object.
class Writer {
public:
  Writer() : object_(Json::object()) {}

  template <typename T>
  Writer& set(std::string_view key, const T& value) {
    object_[std::string(key)] = Codec<T>::encode(value);
    return *this;
  }

  // Written only when present.
  template <typename T>
  Writer& set(std::string_view key, const std::optional<T>& value) {
    if (value) object_[std::string(key)] = Codec<T>::encode(*value);
    return *this;
  }

  // The object built so far; the writer is left empty.
  Json take() { return std::move(object_); }

private:
  Json object_;
};

// ---- codecs for the basic types ----

template <>
struct Codec<bool> {
  static Json encode(bool v) { return v; }
  static bool decode(const Json& j);
};

template <>
struct Codec<std::string> {
  static Json encode(const std::string& v) { return v; }
  static std::string decode(const Json& j);
};

namespace detail {
std::int64_t decodeSigned(const Json& j, std::int64_t min, std::int64_t max);
std::uint64_t decodeUnsigned(const Json& j, std::uint64_t max);
double decodeDouble(const Json& j);
double checkedDouble(double v);
}  // namespace detail

template <typename T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static Json encode(T v) { return v; }
  static T decode(const Json& j) {
    if constexpr (std::is_signed_v<T>) {
      return static_cast<T>(
          detail::decodeSigned(j, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    } else {
      return static_cast<T>(detail::decodeUnsigned(j, std::numeric_limits<T>::max()));
    }
  }
};

template <>
struct Codec<double> {
  static Json encode(double v) { return detail::checkedDouble(v); }
  static double decode(const Json& j) { return detail::decodeDouble(j); }
};

template <>
struct Codec<Uuid> {
  static Json encode(const Uuid& v) { return v.toString(); }
  static Uuid decode(const Json& j);
};

template <>
struct Codec<Bytes> {
  static Json encode(const Bytes& v);
  static Bytes decode(const Json& j);
};

template <>
struct Codec<Date> {
  static Json encode(const Date& v) { return detail::checkedDouble(v.secondsSinceReferenceDate); }
  static Date decode(const Json& j) { return Date{detail::decodeDouble(j)}; }
};

template <StringEnum E>
struct Codec<E> {
  static Json encode(E v) { return std::string(enumToString(v)); }
  static E decode(const Json& j) {
    if (!j.is_string()) throwDecode("expected a string");
    auto v = enumFromString<E>(j.get_ref<const std::string&>());
    if (!v) throwDecode("unknown value \"" + j.get<std::string>() + "\"");
    return *v;
  }
};

template <JsonRecord T>
struct Codec<T> {
  static Json encode(const T& v) { return v.toJson(); }
  static T decode(const Json& j) { return T::fromJson(j); }
};

// Lists: JSON arrays in list order.
template <typename T>
struct Codec<std::vector<T>, std::enable_if_t<!std::is_same_v<T, std::uint8_t>>> {
  static Json encode(const std::vector<T>& v) {
    Json array = Json::array();
    for (const auto& element : v) array.push_back(Codec<T>::encode(element));
    return array;
  }
  static std::vector<T> decode(const Json& j) {
    if (!j.is_array()) throwDecode("expected an array");
    std::vector<T> out;
    out.reserve(j.size());
    for (const auto& element : j) out.push_back(Codec<T>::decode(element));
    return out;
  }
};

// Sets: JSON arrays in no particular order; a repeated element reads as one member.
template <typename T>
struct Codec<std::set<T>> {
  static Json encode(const std::set<T>& v) {
    Json array = Json::array();
    for (const auto& element : v) array.push_back(Codec<T>::encode(element));
    return array;
  }
  static std::set<T> decode(const Json& j) {
    if (!j.is_array()) throwDecode("expected an array");
    std::set<T> out;
    for (const auto& element : j) out.insert(Codec<T>::decode(element));
    return out;
  }
};

// Dictionaries keyed by strings: JSON objects.
template <typename T>
struct Codec<std::map<std::string, T>> {
  static Json encode(const std::map<std::string, T>& v) {
    Json object = Json::object();
    for (const auto& [key, element] : v) object[key] = Codec<T>::encode(element);
    return object;
  }
  static std::map<std::string, T> decode(const Json& j) {
    if (!j.is_object()) throwDecode("expected an object");
    std::map<std::string, T> out;
    for (const auto& [key, element] : j.items()) out.emplace(key, Codec<T>::decode(element));
    return out;
  }
};

}  // namespace quandrel::json

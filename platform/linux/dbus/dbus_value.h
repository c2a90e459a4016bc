#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/file_descriptor.h"

namespace quandrel::platform {

// One D-Bus value of any type, as a plain value that may cross threads: what
// the D-Bus core reads from every message it receives and writes into every
// message it sends, so that no sd-bus object leaves the core's thread.
//
// Containers keep what the wire needs: an array its element signature (so an
// empty one still has a type), a variant its inner value. A value built here
// is checked only when it is written into a message: an array whose items do
// not match its element signature, a string with a NUL byte or text that is
// not valid UTF-8 makes that message fail, not the program.
//
// Readers give nothing (or an empty list) for a value of another kind, and
// look through variants, so `properties.find("Name")->text()` reads the
// string inside an a{sv} entry's variant.
class DbusValue {
public:
  enum class Type : char {
    byte = 'y',
    boolean = 'b',
    int16 = 'n',
    uint16 = 'q',
    int32 = 'i',
    uint32 = 'u',
    int64 = 'x',
    uint64 = 't',
    floating = 'd',
    string = 's',
    objectPath = 'o',
    signature = 'g',
    unixFd = 'h',
    array = 'a',
    structure = 'r',
    dictEntry = 'e',
    variant = 'v',
  };

  // An empty structure; a placeholder until assigned.
  DbusValue() : type_(Type::structure) {}

  static DbusValue byte(std::uint8_t value) { return {Type::byte, std::uint64_t{value}}; }
  static DbusValue boolean(bool value) { return {Type::boolean, value}; }
  static DbusValue int16(std::int16_t value) { return {Type::int16, std::int64_t{value}}; }
  static DbusValue uint16(std::uint16_t value) { return {Type::uint16, std::uint64_t{value}}; }
  static DbusValue int32(std::int32_t value) { return {Type::int32, std::int64_t{value}}; }
  static DbusValue uint32(std::uint32_t value) { return {Type::uint32, std::uint64_t{value}}; }
  static DbusValue int64(std::int64_t value) { return {Type::int64, value}; }
  static DbusValue uint64(std::uint64_t value) { return {Type::uint64, value}; }
  static DbusValue floating(double value) { return {Type::floating, value}; }
  static DbusValue string(std::string value) { return {Type::string, std::move(value)}; }
  static DbusValue objectPath(std::string value) { return {Type::objectPath, std::move(value)}; }
  static DbusValue signature(std::string value) { return {Type::signature, std::move(value)}; }
  // Takes ownership of `fd` (closed when the last copy of the value goes);
  // a negative `fd` gives a value that cannot be sent.
  static DbusValue unixFd(int fd);
  static DbusValue array(std::string elementSignature, std::vector<DbusValue> items);
  static DbusValue structure(std::vector<DbusValue> fields);
  static DbusValue dictEntry(DbusValue key, DbusValue value);
  static DbusValue variant(DbusValue inner);
  // An a{sv}: each value wrapped in a variant.
  static DbusValue stringVariantDictionary(std::vector<std::pair<std::string, DbusValue>> entries);

  Type type() const { return type_; }
  // The value's complete type signature ("s", "a{sv}", "(ii)", ...).
  std::string signature() const;
  // The signature of a whole message body made of `values`.
  static std::string signatureOf(const std::vector<DbusValue>& values);

  // The value inside any number of variants; this value when it is none.
  const DbusValue& unwrapped() const;

  std::optional<bool> asBool() const;
  // Any integer type, when the value fits.
  std::optional<std::int64_t> asInteger() const;
  std::optional<std::uint64_t> asUnsigned() const;
  std::optional<double> asDouble() const;
  // The text of a string, object path or signature.
  const std::string* text() const;
  // The owned descriptor of a unix fd value (still owned by it); -1 else.
  int fd() const;
  // An array's items, a structure's fields, a dict entry's key and value, a
  // variant's one inner value (not looked through); empty for basic values.
  const std::vector<DbusValue>& items() const;
  // In an array of dict entries with text keys: the value under `key`.
  const DbusValue* find(std::string_view key) const;

  friend bool operator==(const DbusValue& a, const DbusValue& b);

private:
  using Scalar = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string,
                              std::shared_ptr<const FileDescriptor>>;

  DbusValue(Type type, Scalar scalar) : type_(type), scalar_(std::move(scalar)) {}

  Type type_;
  Scalar scalar_;
  std::vector<DbusValue> items_;
  // Arrays only.
  std::string elementSignature_;
};

}  // namespace quandrel::platform

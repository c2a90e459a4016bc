#include "platform/linux/dbus/dbus_value.h"

#include <limits>

namespace quandrel::platform {

DbusValue DbusValue::unixFd(int fd) { return {Type::unixFd, std::make_shared<const FileDescriptor>(fd)}; }

DbusValue DbusValue::array(std::string elementSignature, std::vector<DbusValue> items) {
  DbusValue value(Type::array, std::monostate{});
  value.elementSignature_ = std::move(elementSignature);
  value.items_ = std::move(items);
  return value;
}

DbusValue DbusValue::structure(std::vector<DbusValue> fields) {
  DbusValue value(Type::structure, std::monostate{});
  value.items_ = std::move(fields);
  return value;
}

DbusValue DbusValue::dictEntry(DbusValue key, DbusValue entry) {
  DbusValue value(Type::dictEntry, std::monostate{});
  value.items_.push_back(std::move(key));
  value.items_.push_back(std::move(entry));
  return value;
}

DbusValue DbusValue::variant(DbusValue inner) {
  DbusValue value(Type::variant, std::monostate{});
  value.items_.push_back(std::move(inner));
  return value;
}

DbusValue DbusValue::stringVariantDictionary(std::vector<std::pair<std::string, DbusValue>> entries) {
  std::vector<DbusValue> items;
  items.reserve(entries.size());
  for (auto& [key, entry] : entries) items.push_back(dictEntry(string(std::move(key)), variant(std::move(entry))));
  return array("{sv}", std::move(items));
}

namespace {

// "(...)" and "{...}". Built by appending: GCC 12 at -O3 reports a false
// -Wstringop-overflow inside `"literal" + std::string&&`.
std::string enclosed(char open, const std::string& inner, char close) {
  std::string out(1, open);
  out += inner;
  out += close;
  return out;
}

}  // namespace

std::string DbusValue::signature() const {
  switch (type_) {
    case Type::array:
      return "a" + elementSignature_;
    case Type::structure:
      return enclosed('(', signatureOf(items_), ')');
    case Type::dictEntry:
      return enclosed('{', signatureOf(items_), '}');
    default:
      return std::string(1, static_cast<char>(type_));
  }
}

std::string DbusValue::signatureOf(const std::vector<DbusValue>& values) {
  std::string out;
  for (const DbusValue& value : values) out += value.signature();
  return out;
}

const DbusValue& DbusValue::unwrapped() const {
  const DbusValue* value = this;
  while (value->type_ == Type::variant && value->items_.size() == 1) value = &value->items_.front();
  return *value;
}

std::optional<bool> DbusValue::asBool() const {
  const DbusValue& value = unwrapped();
  if (const bool* flag = std::get_if<bool>(&value.scalar_)) return *flag;
  return std::nullopt;
}

std::optional<std::int64_t> DbusValue::asInteger() const {
  const DbusValue& value = unwrapped();
  if (const auto* signedValue = std::get_if<std::int64_t>(&value.scalar_)) return *signedValue;
  if (const auto* unsignedValue = std::get_if<std::uint64_t>(&value.scalar_)) {
    if (*unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(*unsignedValue);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> DbusValue::asUnsigned() const {
  const DbusValue& value = unwrapped();
  if (const auto* unsignedValue = std::get_if<std::uint64_t>(&value.scalar_)) return *unsignedValue;
  if (const auto* signedValue = std::get_if<std::int64_t>(&value.scalar_)) {
    if (*signedValue >= 0) return static_cast<std::uint64_t>(*signedValue);
  }
  return std::nullopt;
}

std::optional<double> DbusValue::asDouble() const {
  const DbusValue& value = unwrapped();
  if (const double* number = std::get_if<double>(&value.scalar_)) return *number;
  return std::nullopt;
}

const std::string* DbusValue::text() const { return std::get_if<std::string>(&unwrapped().scalar_); }

int DbusValue::fd() const {
  const auto* owned = std::get_if<std::shared_ptr<const FileDescriptor>>(&unwrapped().scalar_);
  return owned != nullptr && *owned ? (*owned)->get() : -1;
}

const std::vector<DbusValue>& DbusValue::items() const { return items_; }

const DbusValue* DbusValue::find(std::string_view key) const {
  const DbusValue& value = unwrapped();
  if (value.type_ != Type::array) return nullptr;
  for (const DbusValue& entry : value.items_) {
    if (entry.type_ != Type::dictEntry || entry.items_.size() != 2) continue;
    const std::string* name = entry.items_[0].text();
    if (name != nullptr && *name == key) return &entry.items_[1];
  }
  return nullptr;
}

bool operator==(const DbusValue& a, const DbusValue& b) {
  return a.type_ == b.type_ && a.scalar_ == b.scalar_ && a.items_ == b.items_ &&
         a.elementSignature_ == b.elementSignature_;
}

}  // namespace quandrel::platform

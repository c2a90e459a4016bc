#include "platform/linux/dbus/dbus_message.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

namespace quandrel::platform {

namespace {

using Type = DbusValue::Type;

bool isBasic(char type) {
  return std::strchr("ybnqiuxtdsogh", type) != nullptr && type != '\0';
}

// Reads one basic value of `type` at the read position.
int readBasic(sd_bus_message* message, char type, DbusValue& out) {
  union {
    std::uint8_t byte;
    int boolean;
    std::int16_t int16;
    std::uint16_t uint16;
    std::int32_t int32;
    std::uint32_t uint32;
    std::int64_t int64;
    std::uint64_t uint64;
    double floating;
    const char* text;
    int fd;
  } value{};
  const int r = sd_bus_message_read_basic(message, type, &value);
  if (r <= 0) return r < 0 ? r : -EBADMSG;
  switch (static_cast<Type>(type)) {
    case Type::byte: out = DbusValue::byte(value.byte); break;
    case Type::boolean: out = DbusValue::boolean(value.boolean != 0); break;
    case Type::int16: out = DbusValue::int16(value.int16); break;
    case Type::uint16: out = DbusValue::uint16(value.uint16); break;
    case Type::int32: out = DbusValue::int32(value.int32); break;
    case Type::uint32: out = DbusValue::uint32(value.uint32); break;
    case Type::int64: out = DbusValue::int64(value.int64); break;
    case Type::uint64: out = DbusValue::uint64(value.uint64); break;
    case Type::floating: out = DbusValue::floating(value.floating); break;
    case Type::string: out = DbusValue::string(value.text); break;
    case Type::objectPath: out = DbusValue::objectPath(value.text); break;
    case Type::signature: out = DbusValue::signature(value.text); break;
    case Type::unixFd: {
      // The message keeps its own descriptor; the value gets a copy.
      const int copy = ::fcntl(value.fd, F_DUPFD_CLOEXEC, 3);
      if (copy < 0) return -errno;
      out = DbusValue::unixFd(copy);
      break;
    }
    default: return -EBADMSG;
  }
  return 1;
}

int readValue(sd_bus_message* message, DbusValue& out);

// The values inside the container at the read position, of `contents`.
int readContainer(sd_bus_message* message, char type, const char* contents, std::vector<DbusValue>& items) {
  int r = sd_bus_message_enter_container(message, type, contents);
  if (r <= 0) return r < 0 ? r : -EBADMSG;
  for (;;) {
    DbusValue item;
    r = readValue(message, item);
    if (r < 0) return r;
    if (r == 0) break;
    items.push_back(std::move(item));
  }
  r = sd_bus_message_exit_container(message);
  return r < 0 ? r : 1;
}

// One complete value at the read position; 0 at the end of the container.
int readValue(sd_bus_message* message, DbusValue& out) {
  char type = 0;
  const char* contents = nullptr;
  int r = sd_bus_message_peek_type(message, &type, &contents);
  if (r <= 0) return r;
  if (isBasic(type)) return readBasic(message, type, out);
  std::vector<DbusValue> items;
  r = readContainer(message, type, contents, items);
  if (r < 0) return r;
  switch (static_cast<Type>(type)) {
    case Type::array: out = DbusValue::array(contents, std::move(items)); break;
    case Type::structure: out = DbusValue::structure(std::move(items)); break;
    case Type::dictEntry:
      if (items.size() != 2) return -EBADMSG;
      out = DbusValue::dictEntry(std::move(items[0]), std::move(items[1]));
      break;
    case Type::variant:
      if (items.size() != 1) return -EBADMSG;
      out = DbusValue::variant(std::move(items[0]));
      break;
    default: return -EBADMSG;
  }
  return 1;
}

int appendText(sd_bus_message* message, char type, const std::string* text) {
  // A NUL byte would cut the text short without a word.
  if (text == nullptr || text->find('\0') != std::string::npos) return -EINVAL;
  return sd_bus_message_append_basic(message, type, text->c_str());
}

// Writes `number` as the wire's `T` (a value of the right type always has one).
template <typename T, typename Number>
int appendAs(sd_bus_message* message, char type, std::optional<Number> number) {
  const T value = static_cast<T>(number.value_or(Number{}));
  return sd_bus_message_append_basic(message, type, &value);
}

int appendBasic(sd_bus_message* message, const DbusValue& value) {
  const char type = static_cast<char>(value.type());
  switch (value.type()) {
    case Type::byte: return appendAs<std::uint8_t>(message, type, value.asUnsigned());
    case Type::boolean: return appendAs<int>(message, type, value.asBool());
    case Type::int16: return appendAs<std::int16_t>(message, type, value.asInteger());
    case Type::uint16: return appendAs<std::uint16_t>(message, type, value.asUnsigned());
    case Type::int32: return appendAs<std::int32_t>(message, type, value.asInteger());
    case Type::uint32: return appendAs<std::uint32_t>(message, type, value.asUnsigned());
    case Type::int64: return appendAs<std::int64_t>(message, type, value.asInteger());
    case Type::uint64: return appendAs<std::uint64_t>(message, type, value.asUnsigned());
    case Type::floating: return appendAs<double>(message, type, value.asDouble());
    case Type::unixFd: {
      // sd-bus sends a duplicate; the value keeps its own.
      const int fd = value.fd();
      return fd < 0 ? -EBADF : sd_bus_message_append_basic(message, type, &fd);
    }
    default:
      return appendText(message, type, value.text());
  }
}

int appendValue(sd_bus_message* message, const DbusValue& value) {
  if (isBasic(static_cast<char>(value.type()))) return appendBasic(message, value);
  std::string contents;
  switch (value.type()) {
    case Type::array: contents = value.signature().substr(1); break;
    case Type::structure:
    case Type::dictEntry:
      // The protocol has no empty structure; sd-bus would write one.
      if (value.items().empty()) return -EINVAL;
      contents = DbusValue::signatureOf(value.items());
      break;
    case Type::variant:
      if (value.items().size() != 1) return -EINVAL;
      contents = value.items().front().signature();
      break;
    default: return -EINVAL;
  }
  int r = sd_bus_message_open_container(message, static_cast<char>(value.type()), contents.c_str());
  if (r < 0) return r;
  r = appendArguments(message, value.items());
  if (r < 0) return r;
  return sd_bus_message_close_container(message);
}

}  // namespace

std::expected<std::vector<DbusValue>, int> readArguments(sd_bus_message* message) {
  std::vector<DbusValue> values;
  for (;;) {
    DbusValue value;
    const int r = readValue(message, value);
    if (r < 0) return std::unexpected(r);
    if (r == 0) return values;
    values.push_back(std::move(value));
  }
}

int appendArguments(sd_bus_message* message, const std::vector<DbusValue>& values) {
  for (const DbusValue& value : values) {
    const int r = appendValue(message, value);
    if (r < 0) return r;
  }
  return 0;
}

}  // namespace quandrel::platform

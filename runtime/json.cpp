#include "runtime/json.h"

#include "runtime/base64.h"

namespace quandrel::json {

void throwDecode(std::string_view what) { throw DecodeError(std::string(what)); }
void throwEncode(std::string_view what) { throw EncodeError(std::string(what)); }

Json parse(std::string_view text) {
  // The parser stops at a NUL byte as if the text ended there; a JSON text
  // never holds one raw, so such a payload is refused whole.
  if (text.find('\0') != std::string_view::npos) throwDecode("not valid JSON");
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) throwDecode("not valid JSON");
  return value;
}

Json parse(ByteSpan data) { return parse(textOf(data)); }

std::string serialize(const Json& value) {
  std::string text;
  try {
    text = value.dump();
  } catch (const Json::exception& e) {
    throwEncode(e.what());
  }
  // Outside strings a JSON text has no "/", so escaping every one is exact.
  std::size_t slashes = 0;
  for (char c : text) slashes += c == '/';
  if (slashes == 0) return text;
  std::string escaped;
  escaped.reserve(text.size() + slashes);
  for (char c : text) {
    if (c == '/') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

Bytes serializeBytes(const Json& value) { return bytesOf(serialize(value)); }

Reader::Reader(const Json& value) : object_(value) {
  if (!value.is_object()) throwDecode("expected an object");
}

const Json* Reader::find(std::string_view key) const {
  auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return nullptr;
  return &*it;
}

bool Codec<bool>::decode(const Json& j) {
  if (!j.is_boolean()) throwDecode("expected true or false");
  return j.get<bool>();
}

std::string Codec<std::string>::decode(const Json& j) {
  if (!j.is_string()) throwDecode("expected a string");
  return j.get<std::string>();
}

Uuid Codec<Uuid>::decode(const Json& j) {
  if (!j.is_string()) throwDecode("expected a UUID string");
  auto id = Uuid::fromString(j.get_ref<const std::string&>());
  if (!id) throwDecode("not a UUID");
  return *id;
}

Json Codec<Bytes>::encode(const Bytes& v) { return base64Encode(v); }

Bytes Codec<Bytes>::decode(const Json& j) {
  if (!j.is_string()) throwDecode("expected Base64 text");
  auto bytes = base64Decode(j.get_ref<const std::string&>());
  if (!bytes) throwDecode("not Base64");
  return std::move(*bytes);
}

namespace detail {

namespace {

// A JSON number with a fractional part, or beyond 2^64, is no integer. A float
// that holds a whole number is accepted, as the platform reader does.
std::optional<long double> integralFloat(const Json& j) {
  double d = j.get<double>();
  if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
  return static_cast<long double>(d);
}

}  // namespace

std::int64_t decodeSigned(const Json& j, std::int64_t min, std::int64_t max) {
  if (j.is_number_integer() && !j.is_number_unsigned()) {
    auto v = j.get<std::int64_t>();
    if (v < min || v > max) throwDecode("integer out of range");
    return v;
  }
  if (j.is_number_unsigned()) {
    auto v = j.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(max)) throwDecode("integer out of range");
    return static_cast<std::int64_t>(v);
  }
  if (j.is_number_float()) {
    auto v = integralFloat(j);
    if (!v) throwDecode("expected an integer");
    if (*v < static_cast<long double>(min) || *v > static_cast<long double>(max)) throwDecode("integer out of range");
    return static_cast<std::int64_t>(*v);
  }
  throwDecode("expected an integer");
}

std::uint64_t decodeUnsigned(const Json& j, std::uint64_t max) {
  if (j.is_number_unsigned()) {
    auto v = j.get<std::uint64_t>();
    if (v > max) throwDecode("integer out of range");
    return v;
  }
  if (j.is_number_integer()) {
    auto v = j.get<std::int64_t>();
    if (v < 0 || static_cast<std::uint64_t>(v) > max) throwDecode("integer out of range");
    return static_cast<std::uint64_t>(v);
  }
  if (j.is_number_float()) {
    auto v = integralFloat(j);
    if (!v) throwDecode("expected an integer");
    if (*v < 0 || *v > static_cast<long double>(max)) throwDecode("integer out of range");
    return static_cast<std::uint64_t>(*v);
  }
  throwDecode("expected an integer");
}

double decodeDouble(const Json& j) {
  if (!j.is_number()) throwDecode("expected a number");
  double v = j.get<double>();
  if (!std::isfinite(v)) throwDecode("number is not finite");
  return v;
}

double checkedDouble(double v) {
  if (!std::isfinite(v)) throwEncode("a number that is not finite cannot be written");
  return v;
}

}  // namespace detail

}  // namespace quandrel::json

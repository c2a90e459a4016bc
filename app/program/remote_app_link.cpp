#include "app/program/remote_app_link.h"

#include <algorithm>

#include "engine/pairing/quandrel_build.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes `text`; nothing for a broken escape or a result that is
// not UTF-8. "+" stays "+".
std::optional<std::string> percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  if (!isValidUtf8(out)) return std::nullopt;
  return out;
}

// URL text is printable ASCII without spaces.
bool isUrlText(std::string_view url) {
  return std::all_of(url.begin(), url.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

// The host of a "scheme://authority..." remainder: the authority without
// user information and port.
std::string_view hostOf(std::string_view authority) {
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (auto colon = authority.find(':'); colon != std::string_view::npos) authority = authority.substr(0, colon);
  return authority;
}

const std::optional<std::string>* firstValue(const std::vector<UrlQueryItem>& items, std::string_view name) {
  for (const auto& [itemName, value] : items) {
    if (itemName == name) return &value;
  }
  return nullptr;
}

}  // namespace

std::optional<std::vector<UrlQueryItem>> urlQueryItems(std::string_view query) {
  std::vector<UrlQueryItem> items;
  while (true) {
    const auto end = query.find('&');
    const std::string_view item = query.substr(0, end);
    const auto equals = item.find('=');
    auto name = percentDecoded(item.substr(0, equals));
    if (!name) return std::nullopt;
    std::optional<std::string> value;
    if (equals != std::string_view::npos) {
      value = percentDecoded(item.substr(equals + 1));
      if (!value) return std::nullopt;
    }
    items.emplace_back(std::move(*name), std::move(value));
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return items;
}

std::optional<RemoteAppLink> RemoteAppLink::parse(std::string_view url) {
  if (!isUrlText(url)) return std::nullopt;
  const std::string prefix = std::string(QuandrelBuild::scheme) + "://";
  if (!url.starts_with(prefix)) return std::nullopt;
  url.remove_prefix(prefix.size());
  url = url.substr(0, url.find('#'));
  const auto question = url.find('?');
  const std::string_view beforeQuery = url.substr(0, question);
  if (hostOf(beforeQuery.substr(0, beforeQuery.find('/'))) != kHost) return std::nullopt;
  if (question == std::string_view::npos) return std::nullopt;
  const auto items = urlQueryItems(url.substr(question + 1));
  if (!items) return std::nullopt;

  const auto* peerText = firstValue(*items, kPeerItem);
  const auto* bundle = firstValue(*items, kBundleItem);
  if (!peerText || !*peerText || !bundle || !*bundle || (*bundle)->empty()) return std::nullopt;
  const auto peer = Uuid::fromString(**peerText);
  if (!peer) return std::nullopt;
  return RemoteAppLink{*peer, **bundle};
}

std::optional<TrustedPeer> RemoteAppLink::allowedPeer(const std::vector<TrustedPeer>& peers,
                                                      const WorkspacePreferences& preferences) const {
  const auto found = std::find_if(peers.begin(), peers.end(), [&](const TrustedPeer& p) { return p.id() == peer; });
  if (found == peers.end()) return std::nullopt;
  const auto& allowed = preferences.preferences(peer).sharedApplications;
  if (!allowed || std::find(allowed->begin(), allowed->end(), bundle) == allowed->end()) return std::nullopt;
  return *found;
}

}  // namespace quandrel

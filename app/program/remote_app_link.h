#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/settings/workspace_preferences.h"
#include "engine/transport/trusted_peer.h"
#include "runtime/uuid.h"

namespace quandrel {

// A link that opens a paired device's shared application, as the viewer
// program opens it: "quandrel://remote-app?peer=<device UUID>&bundle=<bundle
// identifier>".
struct RemoteAppLink {
  static constexpr std::string_view kHost = "remote-app";
  static constexpr std::string_view kPeerItem = "peer";
  static constexpr std::string_view kBundleItem = "bundle";

  Uuid peer;
  std::string bundle;

  // The link in `url`, when the scheme is "quandrel" and the host
  // "remote-app" (both exactly), the URL parses with a query (percent escapes
  // valid, UTF-8 after decoding, no spaces, controls or non-ASCII bytes in the
  // text), the first "peer" item holds a UUID and the first "bundle" item a
  // non-empty value. Anything else gives nothing.
  static std::optional<RemoteAppLink> parse(std::string_view url);

  // The trusted peer the link names, when it is among `peers` and its
  // preferences allow the application (its `sharedApplications` holds the
  // bundle identifier); else nothing.
  std::optional<TrustedPeer> allowedPeer(const std::vector<TrustedPeer>& peers,
                                         const WorkspacePreferences& preferences) const;

  friend bool operator==(const RemoteAppLink&, const RemoteAppLink&) = default;
};

// One query item: its name and its value, absent when the item has no "=".
using UrlQueryItem = std::pair<std::string, std::optional<std::string>>;

// The decoded query items of `url` in order (split at "&", then at the first
// "="), or nothing when the URL has no query or a part does not decode.
std::optional<std::vector<UrlQueryItem>> urlQueryItems(std::string_view query);

}  // namespace quandrel

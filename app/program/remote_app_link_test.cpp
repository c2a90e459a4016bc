#include "app/program/remote_app_link.h"

#include <gtest/gtest.h>

#include <string>

namespace quandrel {
namespace {

constexpr std::string_view kPeerText = "0F2A6C1E-3B4D-4E5F-8A9B-0C1D2E3F4A5B";

Uuid peerId() { return *Uuid::fromString(kPeerText); }

TEST(RemoteAppLinkTest, ParseTable) {
  const std::string peer(kPeerText);
  struct Case {
    std::string url;
    std::optional<std::string> bundle;  // the parsed bundle; nothing: refused
  };
  const std::vector<Case> cases = {
      {"quandrel://remote-app?peer=" + peer + "&bundle=com.example.Editor", "com.example.Editor"},
      {"quandrel://remote-app/?bundle=com.example.Editor&peer=" + peer, "com.example.Editor"},
      // UUIDs read case-insensitively; the first item of each name counts.
      {"quandrel://remote-app?peer=" + std::string("0f2a6c1e-3b4d-4e5f-8a9b-0c1d2e3f4a5b") + "&bundle=a", "a"},
      {"quandrel://remote-app?bundle=first&peer=" + peer + "&bundle=second", "first"},
      {"quandrel://remote-app?peer=" + peer + "&peer=junk&bundle=a", "a"},
      {"quandrel://remote-app?peer=junk&peer=" + peer + "&bundle=a", std::nullopt},
      // Percent escapes decode; "+" stays itself; fragments are not query.
      {"quandrel://remote-app?peer=" + peer + "&bundle=com.example%2EEditor+X#bundle=z", "com.example.Editor+X"},
      {"quandrel://user@remote-app:7?peer=" + peer + "&bundle=a", "a"},
      // Another scheme or host, exactly compared.
      {"Quandrel://remote-app?peer=" + peer + "&bundle=a", std::nullopt},
      {"quandrel://Remote-App?peer=" + peer + "&bundle=a", std::nullopt},
      {"quandrel://remote-apps?peer=" + peer + "&bundle=a", std::nullopt},
      {"quandrel:remote-app?peer=" + peer + "&bundle=a", std::nullopt},
      {"quandrel-pair:eyJ2ZXJzaW9uIjoxfQ==", std::nullopt},
      {"https://remote-app?peer=" + peer + "&bundle=a", std::nullopt},
      // Missing or empty items.
      {"quandrel://remote-app", std::nullopt},
      {"quandrel://remote-app?", std::nullopt},
      {"quandrel://remote-app?peer=" + peer, std::nullopt},
      {"quandrel://remote-app?peer=" + peer + "&bundle", std::nullopt},
      {"quandrel://remote-app?peer=" + peer + "&bundle=", std::nullopt},
      {"quandrel://remote-app?peer&bundle=a", std::nullopt},
      {"quandrel://remote-app?peer=not-a-uuid&bundle=a", std::nullopt},
      // Text that is no URL.
      {"quandrel://remote-app?peer=" + peer + "&bundle=a b", std::nullopt},
      {"quandrel://remote-app?peer=" + peer + "&bundle=a\nb", std::nullopt},
      {"quandrel://remote-app?peer=" + peer + "&bundle=\xC3\xA9", std::nullopt},
      {"quandrel://remote-app?peer=" + peer + "&bundle=%", std::nullopt},
      {"quandrel://remote-app?peer=" + peer + "&bundle=%4", std::nullopt},
      {"quandrel://remote-app?peer=" + peer + "&bundle=%zz", std::nullopt},
      {"quandrel://remote-app?peer=" + peer + "&bundle=%FF", std::nullopt},  // not UTF-8
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto link = RemoteAppLink::parse(c.url);
    if (!c.bundle) {
      EXPECT_FALSE(link.has_value()) << c.url;
      continue;
    }
    ASSERT_TRUE(link.has_value()) << c.url;
    EXPECT_EQ(link->peer, peerId()) << c.url;
    EXPECT_EQ(link->bundle, *c.bundle) << c.url;
  }
}

TEST(RemoteAppLinkTest, EscapedTextStaysData) {
  // A decoded NUL or format text is carried as it is, never interpreted.
  const auto link = RemoteAppLink::parse("quandrel://remote-app?peer=" + std::string(kPeerText) + "&bundle=%25s%00x");
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->bundle, std::string("%s\0x", 4));
}

TEST(RemoteAppLinkTest, AllowedOnlyForATrustedPeerThatSharesTheApplication) {
  const TrustedPeer trusted(peerId(), "Studio", Bytes{1, 2, 3}, false);
  const Uuid stranger = *Uuid::fromString("11111111-2222-4333-8444-555555555555");
  WorkspacePreferences preferences;
  auto allowing = PeerPreferences::defaults();
  allowing.sharedApplications = std::vector<std::string>{"com.example.Editor"};
  preferences.set(allowing, peerId());

  EXPECT_EQ(RemoteAppLink({peerId(), "com.example.Editor"}).allowedPeer({trusted}, preferences), trusted);
  EXPECT_FALSE(RemoteAppLink({peerId(), "com.example.Other"}).allowedPeer({trusted}, preferences));
  EXPECT_FALSE(RemoteAppLink({stranger, "com.example.Editor"}).allowedPeer({trusted}, preferences));
  EXPECT_FALSE(RemoteAppLink({peerId(), "com.example.Editor"}).allowedPeer({}, preferences));
  // A peer without a shared-applications list allows nothing.
  EXPECT_FALSE(RemoteAppLink({peerId(), "com.example.Editor"}).allowedPeer({trusted}, WorkspacePreferences()));
}

}  // namespace
}  // namespace quandrel

#include "core/clipboard_transfer_manifest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/error.h"
#include "core/core_test_support.h"

namespace quandrel {
namespace {

constexpr std::int64_t kMiB32 = 33554432;

ClipboardRepresentationDescriptor rep(std::int64_t size = 5, std::size_t digestBytes = 32, std::int64_t item = 0,
                                      std::string type = "public.utf8-plain-text") {
  return {Uuid::random(), item, std::move(type), size, Bytes(digestBytes, 0xAB)};
}

const Uuid kOrigin = Uuid::random();
const Uuid kDestinationPeer = Uuid::random();

std::optional<ClipboardTransferError> validationOf(std::vector<ClipboardRepresentationDescriptor> reps,
                                                   std::set<ClipboardKind> kinds = {ClipboardKind::text},
                                                   std::set<Uuid> destinations = {kDestinationPeer}) {
  return errorOf<ClipboardTransferError>([&] { ClipboardTransferManifest(Uuid::random(), kOrigin, kinds, destinations, reps); });
}

constexpr auto kInvalid = ClipboardTransferError::invalidManifest;
constexpr auto kOversized = ClipboardTransferError::oversized;

TEST(ClipboardKind, RawValuesAreExactAndOrdered) {
  EXPECT_EQ(json::enumFromString<ClipboardKind>("richText"), ClipboardKind::richText);
  EXPECT_EQ(json::enumFromString<ClipboardKind>("RichText"), std::nullopt);
  EXPECT_EQ(json::enumFromString<ClipboardKind>("html"), std::nullopt);
  const auto all = json::allCases<ClipboardKind>();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0], ClipboardKind::text);
  EXPECT_EQ(all[3], ClipboardKind::files);
}

TEST(ClipboardSourceRevision, OrderedOnlyWithinOneSession) {
  const Uuid session = Uuid::random();
  const ClipboardSourceRevision older{session, 4};
  const ClipboardSourceRevision newer{session, 9};
  const ClipboardSourceRevision elsewhere{Uuid::random(), 100};
  EXPECT_TRUE(newer > older);
  EXPECT_EQ(older, (ClipboardSourceRevision{session, 4}));
  EXPECT_FALSE(elsewhere > older);
  EXPECT_FALSE(elsewhere < older);
  EXPECT_EQ(elsewhere <=> older, std::partial_ordering::unordered);
}

TEST(ClipboardTransferManifest, RepresentationCountIsOneToNinetySix) {
  EXPECT_EQ(validationOf(std::vector<ClipboardRepresentationDescriptor>()), kInvalid);
  std::vector<ClipboardRepresentationDescriptor> reps;
  for (int i = 0; i < 96; ++i) reps.push_back(rep(1, 32, i % 32));
  EXPECT_EQ(validationOf(reps), std::nullopt);
  reps.push_back(rep());
  EXPECT_EQ(validationOf(reps), kInvalid);
}

TEST(ClipboardTransferManifest, RepresentationFieldLimits) {
  std::string twoByteChars;
  for (int i = 0; i < 64; ++i) twoByteChars += "\xC3\xA9";  // 128 bytes, 64 characters
  struct Case {
    const char* what;
    ClipboardRepresentationDescriptor descriptor;
    std::optional<ClipboardTransferError> error;
  };
  const Case cases[] = {
      {"item 31", rep(5, 32, 31), std::nullopt},
      {"item 32", rep(5, 32, 32), kInvalid},
      {"item -1", rep(5, 32, -1), kInvalid},
      {"type of 128 bytes", rep(5, 32, 0, twoByteChars), std::nullopt},
      {"type of 129 bytes", rep(5, 32, 0, twoByteChars + "x"), kInvalid},
      {"empty type", rep(5, 32, 0, ""), kInvalid},
      {"size 0", rep(0), std::nullopt},
      {"size 32 MiB", rep(kMiB32), std::nullopt},
      {"size 32 MiB + 1", rep(kMiB32 + 1), kInvalid},
      {"size -1", rep(-1), kInvalid},
      {"digest of 31 bytes", rep(5, 31), kInvalid},
      {"digest of 33 bytes", rep(5, 33), kInvalid},
      {"no digest", rep(5, 0), kInvalid},
  };
  for (const auto& c : cases) EXPECT_EQ(validationOf({rep(), c.descriptor}), c.error) << c.what;
}

TEST(ClipboardTransferManifest, RunningTotalGivesOversizedOnlyAfterEachRepresentationIsChecked) {
  EXPECT_EQ(validationOf({rep(kMiB32), rep(kMiB32)}), std::nullopt);  // exactly 64 MiB
  EXPECT_EQ(validationOf({rep(kMiB32), rep(kMiB32), rep(1)}), kOversized);
  // The faulty third representation is examined before its size is added.
  EXPECT_EQ(validationOf({rep(kMiB32), rep(kMiB32), rep(1, 31)}), kInvalid);
  // Once the total is over, later representations are not examined.
  EXPECT_EQ(validationOf({rep(kMiB32), rep(kMiB32), rep(1), rep(1, 31)}), kOversized);
}

TEST(ClipboardTransferManifest, RepeatedRepresentationIdIsInvalid) {
  auto first = rep();
  auto second = rep(7, 32, 3, "public.png");
  second.id = first.id;
  EXPECT_EQ(validationOf({first, second}), kInvalid);
}

TEST(ClipboardTransferManifest, KindsAndDestinationsMustBeNonEmptyAndWithoutFiles) {
  using enum ClipboardKind;
  EXPECT_EQ(validationOf({rep()}, {text, richText, image}), std::nullopt);
  EXPECT_EQ(validationOf({rep()}, {text, files}), kInvalid);
  EXPECT_EQ(validationOf({rep()}, {}), kInvalid);
  EXPECT_EQ(validationOf({rep()}, {text}, {}), kInvalid);
  // The kind rules come before the representation rules.
  EXPECT_EQ(validationOf({rep(kMiB32), rep(kMiB32), rep(1)}, {files}), kInvalid);
}

ClipboardTransferManifest sample(std::optional<ClipboardSourceRevision> revision) {
  return ClipboardTransferManifest(Uuid::random(), kOrigin, {ClipboardKind::text, ClipboardKind::image},
                                   {kDestinationPeer, Uuid::random()}, {rep(3, 32, 0), rep(9, 32, 1, "public.png")}, revision);
}

TEST(ClipboardTransferManifest, JsonRoundTripWithAndWithoutRevision) {
  for (const auto& revision : {std::optional<ClipboardSourceRevision>(), std::optional(ClipboardSourceRevision{Uuid::random(), 42})}) {
    const auto manifest = sample(revision);
    const json::Json j = manifest.toJson();
    EXPECT_EQ(j.contains("sourceRevision"), revision.has_value());
    EXPECT_EQ(j.at("representations").at(0).at("sha256").get<std::string>().size(), 44u);
    EXPECT_EQ(json::decodeText<ClipboardTransferManifest>(json::serialize(j)), manifest);
  }
}

TEST(ClipboardTransferManifest, JsonFieldForms) {
  const ClipboardSourceRevision revision{*Uuid::fromString("0a1b2c3d-0000-4000-8000-00000000000f"), 7};
  EXPECT_EQ(json::serialize(revision.toJson()), R"({"change":7,"session":"0A1B2C3D-0000-4000-8000-00000000000F"})");
  EXPECT_THROW(json::decodeText<ClipboardSourceRevision>(R"({"session":"0A1B2C3D-0000-4000-8000-00000000000F"})"),
               json::DecodeError);
  const ClipboardRepresentationDescriptor descriptor{revision.session, 2, "public.png", 10, Bytes(32, 0)};
  EXPECT_EQ(json::serialize(descriptor.toJson()),
            R"({"id":"0A1B2C3D-0000-4000-8000-00000000000F","item":2,"sha256":")" + std::string(43, 'A') +
                R"(=","size":10,"type":"public.png"})");
}

// A manifest's JSON with one part replaced.
std::string manifestText(const std::string& kinds, const std::string& representations,
                         const std::string& extra = "") {
  return R"({"id":"11111111-1111-4111-8111-111111111111","origin":"22222222-2222-4222-8222-222222222222",)"
         R"("destinations":["33333333-3333-4333-8333-333333333333","33333333-3333-4333-8333-333333333333"],)"
         R"("kinds":)" + kinds + R"(,"representations":)" + representations + extra + "}";
}

std::string repText(int item, const std::string& id = "44444444-4444-4444-8444-444444444444",
                    const std::string& sha = std::string(43, 'A') + "=") {
  return R"({"id":")" + id + R"(","item":)" + std::to_string(item) + R"(,"type":"t","size":1,"sha256":")" + sha +
         R"("})";
}

TEST(ClipboardTransferManifest, JsonReadingValidates) {
  const auto plain = json::decodeText<ClipboardTransferManifest>(manifestText(R"(["text","text"])", "[" + repText(0) + "]"));
  EXPECT_EQ(plain.kinds(), std::set<ClipboardKind>{ClipboardKind::text});
  EXPECT_EQ(plain.destinations().size(), 1u);
  EXPECT_EQ(plain.sourceRevision(), std::nullopt);
  EXPECT_EQ(json::decodeText<ClipboardTransferManifest>(
                manifestText(R"(["text"])", "[" + repText(0) + "]", R"(,"sourceRevision":null)")),
            plain);

  // Malformed forms fail to read.
  EXPECT_THROW(json::decodeText<ClipboardTransferManifest>(manifestText(R"(["html"])", "[" + repText(0) + "]")),
               json::DecodeError);
  EXPECT_THROW(json::decodeText<ClipboardTransferManifest>(
                   manifestText(R"(["text"])", "[" + repText(0, "44444444-4444-4444-8444-444444444444", "not base64") + "]")),
               json::DecodeError);
  EXPECT_THROW(json::decodeText<ClipboardTransferManifest>(R"({"id":"11111111-1111-4111-8111-111111111111"})"),
               json::DecodeError);

  // Well-formed manifests that break a rule fail with that rule's error.
  EXPECT_EQ(errorOf<ClipboardTransferError>([] { json::decodeText<ClipboardTransferManifest>(manifestText(R"(["text"])", "[" + repText(32) + "]")); }),
            kInvalid);
  EXPECT_EQ(errorOf<ClipboardTransferError>([] { json::decodeText<ClipboardTransferManifest>(manifestText(R"(["files"])", "[" + repText(0) + "]")); }),
            kInvalid);
  EXPECT_EQ(errorOf<ClipboardTransferError>([] { json::decodeText<ClipboardTransferManifest>(manifestText(R"(["text"])", "[]")); }), kInvalid);
}

TEST(ClipboardTransferManifest, EqualityTreatsSetsAsSetsAndRepresentationsInOrder) {
  const std::string reps = "[" + repText(0) + "," + repText(1, "55555555-5555-4555-8555-555555555555") + "]";
  const std::string swapped = "[" + repText(1, "55555555-5555-4555-8555-555555555555") + "," + repText(0) + "]";
  auto a = json::decodeText<ClipboardTransferManifest>(manifestText(R"(["text","image"])", reps));
  auto b = json::decodeText<ClipboardTransferManifest>(manifestText(R"(["image","text"])", reps));
  auto c = json::decodeText<ClipboardTransferManifest>(manifestText(R"(["text","image"])", swapped));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  const Uuid x = Uuid::random(), y = Uuid::random();
  const auto r = rep();
  EXPECT_EQ(ClipboardTransferManifest(x, kOrigin, {ClipboardKind::text}, {x, y}, {r}),
            ClipboardTransferManifest(x, kOrigin, {ClipboardKind::text}, {y, x}, {r}));
}

}  // namespace
}  // namespace quandrel

#include <gtest/gtest.h>

#include "engine/permissions/privacy_settings_request.h"

namespace quandrel {
namespace {

using Kind = PrivacySettingsRequest::Kind;

// Operations whose consent requests and deadlines the test plays.
struct FakeOperations {
  std::function<void(std::optional<bool>)> answer;
  std::function<void()> timeout;
  std::optional<std::optional<bool>> answerWithin;  // answered inside `request`
  int stops = 0;
  int disarms = 0;
  int deadlines = 0;
  std::vector<std::string> opened;

  PrivacySettingsRequest::Operations operations() {
    return {
        .request = [this](Kind, std::function<void(std::optional<bool>)> a) -> std::function<void()> {
          answer = a;
          if (answerWithin) a(*answerWithin);
          return [this] { ++stops; };
        },
        .deadline = [this](std::function<void()> t) -> std::function<void()> {
          ++deadlines;
          timeout = t;
          return [this] { ++disarms; };
        },
        .openSettings = [this](const std::string& url) { opened.push_back(url); },
    };
  }
};

struct Completions {
  std::vector<std::optional<bool>> received;
  std::function<void(std::optional<bool>)> callback() {
    return [this](std::optional<bool> answer) { received.push_back(answer); };
  }
};

TEST(PrivacySettingsRequestTest, LocalNetworkAnswersReachTheCompletionOnce) {
  for (std::optional<bool> outcome : {std::optional<bool>(true), std::optional<bool>(false)}) {
    FakeOperations fake;
    auto request = PrivacySettingsRequest::make(fake.operations());
    Completions completions;
    ASSERT_TRUE(request->begin(Kind::localNetwork, completions.callback()));
    EXPECT_TRUE(request->isPending());
    fake.answer(outcome);
    fake.answer(true);  // a repeated answer from the stopped request
    EXPECT_EQ(completions.received, std::vector<std::optional<bool>>{outcome});
    EXPECT_FALSE(request->isPending());
    EXPECT_EQ(fake.stops, 1);
    EXPECT_EQ(fake.disarms, 1);
    EXPECT_TRUE(fake.opened.empty()) << "no pane for the local network";
  }
}

TEST(PrivacySettingsRequestTest, ASecondRequestIsRefusedWithoutDisturbingTheFirst) {
  FakeOperations fake;
  auto request = PrivacySettingsRequest::make(fake.operations());
  Completions first, second;
  ASSERT_TRUE(request->begin(Kind::localNetwork, first.callback()));
  auto answer = fake.answer;
  EXPECT_FALSE(request->begin(Kind::bluetooth, second.callback()));
  answer(true);
  EXPECT_EQ(first.received, std::vector<std::optional<bool>>{true});
  EXPECT_TRUE(second.received.empty());
}

TEST(PrivacySettingsRequestTest, AnAnswerWithinBeginStopsAtOnceWithoutDeadline) {
  FakeOperations fake;
  fake.answerWithin = std::optional<bool>();  // the listener could not be made
  auto request = PrivacySettingsRequest::make(fake.operations());
  Completions completions;
  EXPECT_TRUE(request->begin(Kind::localNetwork, completions.callback()));
  EXPECT_EQ(completions.received, std::vector<std::optional<bool>>{std::nullopt});
  EXPECT_EQ(fake.stops, 1);
  EXPECT_EQ(fake.deadlines, 0);
  EXPECT_FALSE(request->isPending());
}

TEST(PrivacySettingsRequestTest, BluetoothOpensItsPaneAndReportsNoOutcome) {
  FakeOperations fake;
  fake.answerWithin = std::optional<bool>();
  auto request = PrivacySettingsRequest::make(fake.operations());
  Completions completions;
  request->begin(Kind::bluetooth, completions.callback());
  EXPECT_EQ(completions.received, std::vector<std::optional<bool>>{std::nullopt});
  EXPECT_EQ(fake.opened, std::vector<std::string>{PrivacySettingsRequest::settingsURL(Kind::bluetooth)});
}

TEST(PrivacySettingsRequestTest, TheDeadlineEndsTheRequestWithNoOutcome) {
  FakeOperations fake;
  auto request = PrivacySettingsRequest::make(fake.operations());
  Completions completions;
  request->begin(Kind::localNetwork, completions.callback());
  auto answer = fake.answer;
  fake.timeout();
  answer(true);
  fake.timeout();
  EXPECT_EQ(completions.received, std::vector<std::optional<bool>>{std::nullopt});
  EXPECT_EQ(fake.stops, 1) << "the consent request is stopped";
  EXPECT_TRUE(fake.opened.empty());
}

TEST(PrivacySettingsRequestTest, CancelSilencesEveryLateAnswer) {
  FakeOperations fake;
  auto request = PrivacySettingsRequest::make(fake.operations());
  Completions completions;
  request->begin(Kind::localNetwork, completions.callback());
  request->cancel();
  fake.answer(true);
  fake.timeout();
  EXPECT_TRUE(completions.received.empty());
  EXPECT_EQ(fake.stops, 1);
  EXPECT_EQ(fake.disarms, 1);
  EXPECT_FALSE(request->isPending());
}

}  // namespace
}  // namespace quandrel

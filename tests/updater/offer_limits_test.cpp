// What a hostile update feed can make the app read is bounded: the answer's size
// and nesting, the offered version's length and the notes' length. The pages'
// updater commands check their numbers before converting them.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "shell/semver.h"
#include "shell/testing/test_app.h"
#include "shell/updater.h"
#include "support/deep_json.h"
#include "update_fixture.h"

namespace {

using std::chrono::milliseconds;
using testsupport::nested_arrays;

// A well-formed answer offering `version`, with `extra` (JSON text) as one more key.
std::string offer_text(const std::string& version, const std::string& notes,
                       const std::string& extra = "") {
  std::string text = nlohmann::json{
      {"version", version},
      {"notes", notes},
      {"url", "https://updates.example/brimcast-next"},
      {"signature",
       "c2lnbmF0dXJl"}}.dump();
  if (!extra.empty()) {
    text.insert(text.size() - 1, R"(,"extra":)" + extra);
  }
  return text;
}

TEST(UpdateOffer, AnAnswerNestedPastSixtyFourLevelsIsRefusedUnread) {
  const std::string too_deep = "the update feed's answer is nested deeper than 64 levels";
  struct Case {
    const char* what;
    std::string body;
    std::string error;  // empty: an offer
  };
  const Case cases[] = {
      {"64 levels", offer_text("0.2.0", "n", nested_arrays(63)), ""},
      {"65 levels", offer_text("0.2.0", "n", nested_arrays(64)), too_deep},
      {"100,000 levels", offer_text("0.2.0", "n", nested_arrays(100'000)), too_deep},
      {"1 MiB of [", testsupport::mebibyte_of_brackets(), too_deep},
      {"not JSON", "{\"version\":", "the update feed answered something that is not a JSON object"},
  };
  for (const auto& c : cases) {
    auto offer = shell::parse_update_offer(c.body, "0.1.1");
    if (c.error.empty()) {
      ASSERT_TRUE(offer) << c.what << ": " << offer.error();
      EXPECT_EQ(offer->version, "0.2.0") << c.what;
    } else {
      ASSERT_FALSE(offer) << c.what;
      EXPECT_EQ(offer.error(), c.error) << c.what;
    }
  }
}

TEST(UpdateOffer, VersionsAndNotesAreBounded) {
  // The longest text that may still be a version, and one character more.
  const std::string longest = "1.0.0-" + std::string(58, 'a');
  ASSERT_EQ(longest.size(), shell::kMaxVersionLength);
  auto offered = shell::parse_update_offer(offer_text(longest, ""), "0.1.1");
  ASSERT_TRUE(offered) << offered.error();
  EXPECT_EQ(offered->version, longest);
  auto refused = shell::parse_update_offer(offer_text(longest + "a", ""), "0.1.1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("the update feed offers \"1.0.0-", 0), 0u) << refused.error();
  EXPECT_NE(refused.error().find("\" is not a semantic version"), std::string::npos);

  struct Case {
    const char* what;
    std::string notes;
    std::string kept;
  };
  const size_t limit = shell::kMaxNotesBytes;
  const std::string ellipsis = "\u2026";
  const Case cases[] = {
      {"at the limit", std::string(limit, 'n'), std::string(limit, 'n')},
      {"one byte over", std::string(limit + 1, 'n'),
       std::string(limit - ellipsis.size(), 'n') + ellipsis},
      // The cut falls inside the two bytes of an é: the whole character goes.
      {"cut inside a character", std::string(limit - 4, 'n') + "\u00e9" + std::string(9, 't'),
       std::string(limit - 4, 'n') + ellipsis},
  };
  for (const auto& c : cases) {
    auto offer = shell::parse_update_offer(offer_text("0.2.0", c.notes), "0.1.1");
    ASSERT_TRUE(offer) << c.what << ": " << offer.error();
    EXPECT_LE(offer->notes.size(), limit) << c.what;
    EXPECT_EQ(offer->notes, c.kept) << c.what;
  }
}

// The feed's answer is read to at most 1 MiB, so a hostile feed costs no more.
TEST(UpdateFeed, AnAnswerPastOneMebibyteIsRefused) {
  updatetest::Server server;
  std::string answer;
  server.raw().Get("/feed", [&answer](const httplib::Request&, httplib::Response& res) {
    res.set_content(answer, "application/json");
  });
  shell::UpdaterOptions options;
  options.config.endpoints = {server.origin() + "/feed"};
  options.current_version = "0.1.1";
  options.schemes = shell::http::Schemes::kHttpsOrLoopbackHttp;

  // Whole notes padded so that the answer is exactly the limit, then one byte more.
  const std::string empty_offer = offer_text("0.2.0", "");
  const size_t room = shell::kMaxOfferBytes - empty_offer.size();
  answer = offer_text("0.2.0", std::string(room, 'n'));
  ASSERT_EQ(answer.size(), shell::kMaxOfferBytes);
  auto fits = shell::check_for_update(options, milliseconds(30'000));
  ASSERT_TRUE(fits) << fits.error();
  ASSERT_TRUE(fits->has_value());
  EXPECT_EQ((*fits)->notes.size(), shell::kMaxNotesBytes);

  answer = offer_text("0.2.0", std::string(room + 1, 'n'));
  auto over = shell::check_for_update(options, milliseconds(30'000));
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().find(std::to_string(shell::kMaxOfferBytes)), std::string::npos)
      << over.error();
}

// A time-out from the page is a millisecond count: a number no such count can hold
// is refused by name before it is converted; no number, or none above zero, means
// the default; more than the longest is the longest.
TEST(UpdaterCommands, TimeoutsOutsideTheirRangeAreRefused) {
  shell::ShellConfig config;
  config.version = "0.1.1";
  config.permitted_commands = {"plugin:updater|check", "plugin:updater|download"};
  shell::testing::TestApp app(config);
  shell::install_updater_plugin(app);
  struct Case {
    const char* timeout;  // JSON text
    std::string detail;   // empty: taken (the command goes on to its own answer)
  };
  const Case cases[] = {
      {"1e300", "invalid value: floating point `1e+300`, expected milliseconds"},
      {"-1e300", "invalid value: floating point `-1e+300`, expected milliseconds"},
      {"1e19", "invalid value: floating point `1e+19`, expected milliseconds"},
      {"18446744073709551615",
       "invalid value: integer `18446744073709551615`, expected milliseconds"},
      {"9223372036854775807",
       "invalid value: integer `9223372036854775807`, expected milliseconds"},
      {"9e18", ""},
      {"30000", ""},
      {"0.5", ""},
      {"-5", ""},
      {"\"30000\"", ""},
  };
  for (const auto& c : cases) {
    nlohmann::json args = {{"rid", 1}};
    args["timeout"] = nlohmann::json::parse(c.timeout);
    for (const std::string cmd : {"plugin:updater|check", "plugin:updater|download"}) {
      auto answer = app.invoke(cmd, args, "main", std::chrono::seconds(60));
      ASSERT_FALSE(answer.ok) << cmd << " " << c.timeout;
      if (c.detail.empty()) {
        EXPECT_EQ(answer.error, cmd == "plugin:updater|check"
                                    ? "no update feed is configured"
                                    : "the update is no longer on offer; check again")
            << c.timeout;
      } else {
        EXPECT_EQ(answer.error, "invalid args `timeout` for command `" + cmd + "`: " + c.detail)
            << c.timeout;
      }
    }
  }
  // An argument the bridge left out for its depth reaches no plugin.
  nlohmann::json deep = {{"timeout", nlohmann::json(nlohmann::json::value_t::discarded)}};
  auto answer = app.invoke("plugin:updater|check", deep, "main", std::chrono::seconds(60));
  EXPECT_EQ(answer.error,
            "invalid args `timeout` for command `plugin:updater|check`: nested deeper than 64 "
            "levels");
}

}  // namespace

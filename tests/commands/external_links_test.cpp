#include "commands/external_links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using commands::external_links::allowed_link;
using commands::external_links::allowed_links;
using commands::external_links::trim_unicode_space;

const auto kAllowed = allowed_links("https://site.example", "hi@site.example");

TEST(ExternalLinks, TheAllowListIsTheThreeProductLinks) {
  EXPECT_EQ(kAllowed[0], "https://site.example/the-deal/");
  EXPECT_EQ(kAllowed[1], "https://site.example/methodology/");
  EXPECT_EQ(kAllowed[2], "mailto:hi@site.example?subject=Brimcast%20feedback%20or%20withdrawal");
}

TEST(ExternalLinks, TrimmedAllowedLinksAreAccepted) {
  for (const std::string& url : std::vector<std::string>{
           "https://site.example/the-deal/", "  https://site.example/the-deal/  ",
           "https://site.example/methodology/\n", "\t\r\nhttps://site.example/methodology/",
           "\xC2\xA0https://site.example/the-deal/\xE2\x80\x83", "\xE3\x80\x80" + kAllowed[2]}) {
    auto r = allowed_link(url, kAllowed);
    ASSERT_TRUE(r.has_value()) << url;
  }
  EXPECT_EQ(*allowed_link(" " + kAllowed[2] + "\n", kAllowed), kAllowed[2]);
}

TEST(ExternalLinks, NearMissesAreRefused) {
  for (const std::string& url : std::vector<std::string>{
           "", "   ", "https://site.example/the-deal", "HTTPS://SITE.EXAMPLE/THE-DEAL/",
           "https://site.example/the-deal/?x=1", "http://site.example/the-deal/",
           "https://site.example/the-deal/ extra", "https://site.example.evil/the-deal/",
           "mailto:hi@site.example", "https://site.example/the-deal/\x01",
           "\xE2\x80\x8Bhttps://site.example/the-deal/",  // zero-width space is not white space
       }) {
    EXPECT_FALSE(allowed_link(url, kAllowed).has_value()) << url;
  }
}

TEST(ExternalLinks, TrimLeavesInnerSpaceAndBrokenBytes) {
  EXPECT_EQ(trim_unicode_space("  a b  "), "a b");
  EXPECT_EQ(trim_unicode_space("\xC2"), "\xC2");
  EXPECT_EQ(trim_unicode_space(" \xE2\x80"), "\xE2\x80");
  EXPECT_EQ(trim_unicode_space("\xE2\x80\xA8"), "");
}

}  // namespace

// The site origin and contact e-mail of the native link allow-list come from the
// same file the UI build reads, so a deployment that changes one changes both.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "config/app_config.h"

namespace {

TEST(LinksConfig, NativeValuesComeFromTheSharedFile) {
  const char* source = std::getenv("BRIMCAST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream in(std::filesystem::path(source) / "config" / "links.json");
  ASSERT_TRUE(in) << "config/links.json is missing";
  std::stringstream text;
  text << in.rdbuf();
  auto links = nlohmann::json::parse(text.str());
  const auto config = config::app_config();
  EXPECT_EQ(config.site_origin, links.at("siteOrigin").get<std::string>());
  EXPECT_EQ(config.contact_email, links.at("contactEmail").get<std::string>());
}

}  // namespace

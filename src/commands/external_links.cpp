#include "commands/external_links.h"

#include "shell/launcher.h"

namespace commands::external_links {

std::array<std::string, 3> allowed_links(std::string_view site_origin,
                                         std::string_view contact_email) {
  return {
      std::string(site_origin) + "/the-deal/", std::string(site_origin) + "/methodology/",
      "mailto:" + std::string(contact_email) + "?subject=Brimcast%20feedback%20or%20withdrawal"};
}

std::optional<std::string> allowed_link(std::string_view url,
                                        const std::array<std::string, 3>& allowed) {
  const std::string_view trimmed = trim_unicode_space(url);
  for (const auto& link : allowed) {
    if (trimmed == link)
      return link;
  }
  return std::nullopt;
}

}  // namespace commands::external_links

namespace commands::external_links {

void open_external_url(std::string_view url, const std::array<std::string, 3>& allowed,
                       std::function<void(util::Result<void, std::string>)> done) {
  auto link = allowed_link(url, allowed);
  if (!link) {
    done(util::unexpected(std::string(kNotAllowed)));
    return;
  }
  shell::open_url(*link, [done = std::move(done)](const shell::ProgramOutcome& outcome) {
    if (!outcome.started) {
      done(util::unexpected("open external URL: " + outcome.start_error));
    } else if (outcome.exit_status != 0) {
      done(util::unexpected(std::string("open external URL failed")));
    } else {
      done({});
    }
  });
}

}  // namespace commands::external_links

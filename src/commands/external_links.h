// commands::external_links: the three links the product offers the user (its two
// web pages and the contact mail link) and the check that the UI asks for nothing
// else. The opening itself runs the desktop's URL opener with the link as one
// argument (never through a shell) off the main thread.
//
// Pure functions; any thread.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"
#include "util/unicode_space.h"

namespace commands::external_links {

// whatWeCollect, methodology, contact — in that order.
std::array<std::string, 3> allowed_links(std::string_view site_origin,
                                         std::string_view contact_email);

// Strips leading and trailing Unicode white space.
using util::trim_unicode_space;

// The allowed link the URL names after trimming, or none; the match is exact and
// case-sensitive.
std::optional<std::string> allowed_link(std::string_view url,
                                        const std::array<std::string, 3>& allowed);

inline constexpr std::string_view kNotAllowed = "external URL is not allowed";

}  // namespace commands::external_links

namespace commands::external_links {

// The command: refuses anything outside the allow-list before starting anything,
// then runs the desktop's URL opener with the link as its one argument on a thread
// of its own and answers when it has ended: null, "open external URL: {error}"
// when it could not start, or "open external URL failed" on a non-zero exit.
void open_external_url(std::string_view url, const std::array<std::string, 3>& allowed,
                       std::function<void(util::Result<void, std::string>)> done);

}  // namespace commands::external_links

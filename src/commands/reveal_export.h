// commands::reveal_export: shows an exported archive in the file manager. The path
// comes from the UI, so only an absolute path of an existing regular file is taken,
// and the file is revealed (its folder shown with it selected) — never opened or run.
//
// Any thread; the reveal runs on a launcher thread and `done` is called there.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace commands::reveal_export {

// The file to reveal, or the error text for the UI.
util::Result<std::filesystem::path, std::string> checked_export_path(std::string_view path);

void reveal_export_path(std::string_view path,
                        std::function<void(util::Result<void, std::string>)> done);

}  // namespace commands::reveal_export

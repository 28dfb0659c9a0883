#include "commands/reveal_export.h"

#include <system_error>

#include "shell/launcher.h"

namespace commands::reveal_export {

namespace fs = std::filesystem;

util::Result<fs::path, std::string> checked_export_path(std::string_view text) {
  const fs::path path(text);
  if (text.empty() || !path.is_absolute()) {
    return util::unexpected(std::string("export path must be absolute"));
  }
  std::error_code ec;
  const auto st = fs::status(path, ec);
  if (ec || !fs::exists(st))
    return util::unexpected(std::string("export file no longer exists"));
  if (!fs::is_regular_file(st)) {
    return util::unexpected(std::string("export path is not a file"));
  }
  return path.lexically_normal();
}

void reveal_export_path(std::string_view text,
                        std::function<void(util::Result<void, std::string>)> done) {
  auto path = checked_export_path(text);
  if (!path) {
    done(util::unexpected(path.error()));
    return;
  }
  shell::reveal_file(*path, [done = std::move(done)](const shell::ProgramOutcome& outcome) {
    if (!outcome.started) {
      done(util::unexpected("open file manager: " + outcome.start_error));
    } else if (outcome.exit_status != 0) {
      done(util::unexpected(std::string("open file manager failed")));
    } else {
      done({});
    }
  });
}

}  // namespace commands::reveal_export

// ScratchStore: a fresh store (migrated and seeded) in a temporary folder that is
// removed with it, for the benchmarks. One owner.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "db/app_db.h"

namespace bench {

struct ScratchStore {
  ScratchStore() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "brimcast-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
      std::abort();
    }
    dir = tmpl;
    auto opened = db::AppDb::open(dir);
    if (!opened) {
      std::abort();
    }
    db = *opened;
  }
  ~ScratchStore() {
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  ScratchStore(const ScratchStore&) = delete;
  ScratchStore& operator=(const ScratchStore&) = delete;

  std::filesystem::path dir;
  std::shared_ptr<db::AppDb> db;
};

}  // namespace bench

// Feeds arbitrary bytes to the update feed's answer parser and the version
// parser. An accepted offer is always strictly newer than the running version.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shell/semver.h"
#include "shell/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string running = "0.1.1";
  auto offer = shell::parse_update_offer(text, running);
  if (offer) {
    auto offered = shell::parse_semver(offer->version);
    auto current = shell::parse_semver(running);
    if (!offered || !current || shell::compare_semver(*offered, *current) <= 0) {
      std::abort();
    }
  }
  // The same bytes as a version: parsing and comparing must stay total.
  if (auto v = shell::parse_semver(text)) {
    if (shell::compare_semver(*v, *v) != 0) {
      std::abort();
    }
  }
  return 0;
}

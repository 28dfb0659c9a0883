// Feeds arbitrary bytes to the update feed's answer parser and the version
// parser. An accepted offer always carries versions that parse, and whether it
// is newer is a total answer; the same bytes as a signed comment must compare
// without harm.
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
    if (!offered || !current) {
      std::abort();
    }
    if (shell::offers_newer_version(*offer) != (shell::compare_semver(*offered, *current) > 0)) {
      std::abort();
    }
    // The words a release must be signed with name this very offer.
    const std::string comment =
        shell::release_comment("brimcast", offer->version, "linux", "x86_64");
    if (comment != "brimcast " + offer->version + " linux x86_64") {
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

#include "util/clock.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace util {

namespace {

// What tells a replaced zone file apart from the one read before.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  bool operator==(const FileIdentity& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

// tzset() re-reads the zone when TZ changes, and with TZ unset re-reads
// /etc/localtime when that file changes. With TZ naming a zone file
// (":/path/to/zone") glibc returns early on an unchanged TZ text, so a zone
// file replaced while we run would never be read again. When the file named by
// TZ is not the one seen at the last call, TZ is briefly set to another
// spelling of the same path ("/./path") so tzset() reads it anew, then
// restored; every reader in between still gets the same zone.
struct ZoneWatch {
  std::mutex mutex;
  std::string last_tz;  // guarded by mutex
  FileIdentity last_file;
};

// Never destroyed, as the clock itself: a thread may read the clock while static
// objects are torn down at exit.
ZoneWatch& zone_watch() {
  static ZoneWatch* const watch = new ZoneWatch;
  return *watch;
}

// Call with the watch's mutex held.
void tzset_following_zone_file(ZoneWatch& w) {
  std::string& last_tz = w.last_tz;
  FileIdentity& last_file = w.last_file;
  const char* tz = std::getenv("TZ");
  if (tz == nullptr) {
    tzset();
    return;
  }
  std::string value(tz);
  std::string path = value.size() > 1 && value[0] == ':' ? value.substr(1) : value;
  struct stat st {};
  if (path.empty() || path[0] != '/' || ::stat(path.c_str(), &st) != 0) {
    last_tz.clear();
    tzset();
    return;
  }
  const FileIdentity now{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  // Also on a TZ text not seen before: something else may have loaded it while
  // the file was an older one. Only an existing variable is replaced, so the
  // environment's table never moves under a reader on another thread.
  if (value != last_tz || !(now == last_file)) {
    const std::string respelled = ":/." + path;
    ::setenv("TZ", respelled.c_str(), 1);
    tzset();
    ::setenv("TZ", value.c_str(), 1);
  }
  tzset();
  last_tz = std::move(value);
  last_file = now;
}

}  // namespace

int64_t SystemClock::now_utc() const {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::chrono::nanoseconds SystemClock::monotonic() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

int32_t SystemClock::local_offset_minutes(int64_t utc_seconds) const {
  return static_cast<int32_t>(local_offset_seconds(utc_seconds) / 60);
}

int64_t SystemClock::local_offset_seconds(int64_t utc_seconds) const {
  // localtime_r alone keeps the zone it loaded first; the zone is refreshed so a
  // change of TZ or of the zone file (a laptop that travelled) is followed while
  // the process runs.
  std::time_t t = static_cast<std::time_t>(utc_seconds);
  std::tm local{};
  {
    ZoneWatch& watch = zone_watch();
    std::lock_guard<std::mutex> lock(watch.mutex);
    tzset_following_zone_file(watch);
    if (localtime_r(&t, &local) == nullptr) {
      return 0;
    }
  }
  return static_cast<int64_t>(local.tm_gmtoff);
}

const Clock& system_clock() {
  // Never destroyed: the listener thread lives until the process ends and reads
  // the clock for every event, also while static objects are torn down at exit.
  static const SystemClock* const clock = new SystemClock;
  return *clock;
}

}  // namespace util

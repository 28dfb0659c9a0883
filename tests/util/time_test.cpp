#include "util/time.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string>

#include "support/fake_clock.h"
#include "support/scoped_tz.h"
#include "support/scratch_dir.h"
#include "util/civil_time.h"

namespace {

using testsupport::ScopedTz;

constexpr int64_t kJan5 = 1'767'604'029;   // 2026-01-05 09:07:09 UTC
constexpr int64_t kJuly1 = 1'782'907'200;  // 2026-07-01 12:00:00 UTC

TEST(FormatLocalTimestampTest, TextInSeveralZones) {
  struct Case {
    const char* tz;
    int64_t t;
    const char* text;
  };
  const Case cases[] = {
      {"UTC0", 0, "Jan 1, 1970 12:00:00 AM"},
      {"UTC0", kJan5, "Jan 5, 2026 9:07:09 AM"},
      {"UTC0", kJan5 - 9 * 3600 - 7 * 60 - 9 + 12 * 3600, "Jan 5, 2026 12:00:00 PM"},
      {"UTC0", kJan5 - 9 * 3600 - 7 * 60 - 9 + 13 * 3600 + 1800, "Jan 5, 2026 1:30:00 PM"},
      {"UTC0", kJan5 + 14 * 3600 + 52 * 60 + 50, "Jan 5, 2026 11:59:59 PM"},
      // Half-hour and 45-minute offsets, east and west.
      {"IST-5:30", kJan5, "Jan 5, 2026 2:37:09 PM"},
      {"NPT-5:45", kJan5, "Jan 5, 2026 2:52:09 PM"},
      {"NST3:30NDT,M3.2.0,M11.1.0", kJan5, "Jan 5, 2026 5:37:09 AM"},
      {"NST3:30NDT,M3.2.0,M11.1.0", kJuly1, "Jul 1, 2026 9:30:00 AM"},
      // Summer uses the summer offset, winter the winter one.
      {"EST5EDT,M3.2.0,M11.1.0", kJan5, "Jan 5, 2026 4:07:09 AM"},
      {"EST5EDT,M3.2.0,M11.1.0", kJuly1, "Jul 1, 2026 8:00:00 AM"},
      // Crossing midnight backwards into the previous day and year.
      {"HST10", 1'767'225'600, "Dec 31, 2025 2:00:00 PM"},
      // Offsets with seconds: Liberia kept -00:44:30 until 1972.
      {"Africa/Monrovia", 0, "Dec 31, 1969 11:15:30 PM"},
      {"LMT-0:44:30", 0, "Jan 1, 1970 12:44:30 AM"},
  };
  for (const Case& c : cases) {
    ScopedTz tz(c.tz);
    EXPECT_EQ(util::format_local_timestamp(c.t), c.text) << c.tz << " " << c.t;
  }
}

TEST(SystemClockTest, FollowsAZoneChangeWhileRunning) {
  ScopedTz tz("UTC0");
  EXPECT_EQ(util::system_clock().local_offset_minutes(kJan5), 0);
  // Only the environment changes; nobody calls tzset() for the clock.
  setenv("TZ", "IST-5:30", 1);
  EXPECT_EQ(util::system_clock().local_offset_minutes(kJan5), 330);
  EXPECT_EQ(util::format_local_timestamp(kJan5), "Jan 5, 2026 2:37:09 PM");
}

// A zone file named by TZ and replaced while the clock runs (a new file renamed
// over it, as package updates and settings tools do) is followed.
TEST(SystemClockTest, FollowsAReplacedZoneFileNamedByTz) {
  namespace fs = std::filesystem;
  testsupport::ScratchDir dir;
  const fs::path zone = dir.path() / "localtime";
  fs::copy_file("/usr/share/zoneinfo/Asia/Tokyo", zone);
  ScopedTz tz((":" + zone.string()).c_str());
  EXPECT_EQ(util::system_clock().local_offset_minutes(kJan5), 540);

  fs::copy_file("/usr/share/zoneinfo/Asia/Kolkata", dir.path() / "next");
  fs::rename(dir.path() / "next", zone);
  EXPECT_EQ(util::system_clock().local_offset_minutes(kJan5), 330);

  fs::copy_file("/usr/share/zoneinfo/America/New_York", dir.path() / "next");
  fs::rename(dir.path() / "next", zone);
  EXPECT_EQ(util::system_clock().local_offset_minutes(kJan5), -300);
  EXPECT_EQ(std::string(std::getenv("TZ")), ":" + zone.string());
}

// With TZ unset the system zone is followed when it changes. The child swaps
// /etc/localtime inside a mount namespace of its own, so nothing else on the
// machine sees it; without the rights for one the test is skipped.
TEST(SystemClockTest, FollowsAChangedSystemZoneWithTzUnset) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      ::_exit(77);
    }
    auto show = [](const char* zone) {
      return ::mount(zone, "/etc/localtime", nullptr, MS_BIND, nullptr) == 0;
    };
    ::unsetenv("TZ");
    if (!show("/usr/share/zoneinfo/Asia/Tokyo")) {
      ::_exit(77);
    }
    if (util::system_clock().local_offset_minutes(kJan5) != 540) {
      ::_exit(1);
    }
    if (!show("/usr/share/zoneinfo/Asia/Kolkata")) {
      ::_exit(77);
    }
    ::_exit(util::system_clock().local_offset_minutes(kJan5) == 330 ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) {
    GTEST_SKIP() << "no mount namespace for the test";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: first zone not seen, 2: the change not followed";
}

TEST(FormatLocalTimestampTest, RepeatedHourGivesTheSameTextTwice) {
  ScopedTz tz("EST5EDT,M3.2.0,M11.1.0");
  // 2026-11-01 05:30 UTC is 1:30 EDT, an hour later it is 1:30 EST.
  const int64_t first = 1'793'511'000;
  EXPECT_EQ(util::format_local_timestamp(first), "Nov 1, 2026 1:30:00 AM");
  EXPECT_EQ(util::format_local_timestamp(first + 3600), "Nov 1, 2026 1:30:00 AM");
}

TEST(FormatLocalTimestampTest, YearsOutsideFourDigitsAndOutOfRange) {
  testsupport::FakeClock utc(0, 0);
  // Year 1 BC is year 0 in the proleptic calendar.
  EXPECT_EQ(util::format_local_timestamp(-62'167'219'200, utc), "Jan 1, 0000 12:00:00 AM");
  EXPECT_EQ(util::format_local_timestamp(-62'167'219'201, utc), "Dec 31, -0001 11:59:59 PM");
  EXPECT_EQ(util::format_local_timestamp(-59'011'459'200, utc), "Jan 1, 0100 12:00:00 AM");
  EXPECT_EQ(util::format_local_timestamp(253'402'300'800, utc), "Jan 1, +10000 12:00:00 AM");
  EXPECT_EQ(util::format_local_timestamp(std::numeric_limits<int64_t>::max(), utc), "\u2014");
  EXPECT_EQ(util::format_local_timestamp(std::numeric_limits<int64_t>::min(), utc), "\u2014");
  EXPECT_EQ(util::format_local_timestamp(-8'400'000'000'000, utc), "\u2014");
  EXPECT_NE(util::format_local_timestamp(8'200'000'000'000, utc), "\u2014");
}

TEST(CivilTimeTest, WeekdaysAndLeapDays) {
  auto leap = util::civil_from_seconds(951'782'400);  // 2000-02-29, a Tuesday
  ASSERT_TRUE(leap.has_value());
  EXPECT_EQ(leap->year, 2000);
  EXPECT_EQ(leap->month, 2);
  EXPECT_EQ(leap->day, 29);
  EXPECT_EQ(leap->weekday, 1);
  auto before = util::civil_from_seconds(-1);  // 1969-12-31 23:59:59, a Wednesday
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(before->year, 1969);
  EXPECT_EQ(before->hour, 23);
  EXPECT_EQ(before->weekday, 2);
}

}  // namespace

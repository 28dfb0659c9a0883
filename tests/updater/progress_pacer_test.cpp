#include "shell/progress_pacer.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using shell::ProgressPacer;
using std::chrono::microseconds;
using std::chrono::milliseconds;

struct Report {
  std::uint64_t length;
  ProgressPacer::Clock::time_point at;
  std::uint64_t received;  // in all, once this report is made
};

// Feeds `chunks` chunks of `chunk` bytes, `spacing` apart, then the end.
std::vector<Report> pace(std::optional<std::uint64_t> total, std::uint64_t chunk,
                         std::uint64_t chunks, microseconds spacing) {
  ProgressPacer pacer(total);
  const ProgressPacer::Clock::time_point t0{};
  std::vector<Report> reports;
  std::uint64_t received = 0;
  for (std::uint64_t i = 1; i <= chunks; ++i) {
    received += chunk;
    const auto at = t0 + spacing * static_cast<long>(i);
    if (auto length = pacer.on_received(received, at)) {
      reports.push_back({*length, at, received});
    }
  }
  if (auto rest = pacer.flush()) {
    reports.push_back({*rest, t0 + spacing * static_cast<long>(chunks + 1), received});
  }
  return reports;
}

// However the bytes arrive: at most one report per step (whole percent, or 64 KiB
// without a length) and ten a second, the last one excepted, and the lengths add
// up to what was received.
TEST(ProgressPacer, ReportsAtMostOncePerStepAndTenTimesASecond) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> total;
    std::uint64_t chunk;
    std::uint64_t chunks;
    microseconds spacing;
    std::uint64_t most_reports;
  };
  const Case cases[] = {
      {"1-byte chunks, 1 ms apart", 10'000, 1, 10'000, milliseconds(1), 101},
      {"1-byte chunks all at once", 100'000, 1, 100'000, microseconds(0), 2},
      {"1-byte chunks, fast, of a large package", 2'000'000, 1, 2'000'000, microseconds(1), 101},
      {"large chunks, slow", 10ull << 20, 1 << 20, 10, milliseconds(500), 11},
      {"no length, 1-byte chunks", std::nullopt, 1, 300'000, microseconds(5),
       300'000 / ProgressPacer::kUnannouncedStep + 1},
      {"no length, large chunks, slow", std::nullopt, 1 << 20, 8, milliseconds(500), 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reports = pace(c.total, c.chunk, c.chunks, c.spacing);
    std::uint64_t sum = 0;
    for (const auto& r : reports) {
      sum += r.length;
    }
    EXPECT_EQ(sum, c.chunk * c.chunks);
    ASSERT_FALSE(reports.empty());
    EXPECT_LE(reports.size(), c.most_reports);
    const auto step = [&](std::uint64_t bytes) {
      return c.total ? bytes * 100 / *c.total : bytes / ProgressPacer::kUnannouncedStep;
    };
    for (size_t i = 1; i + 1 < reports.size(); ++i) {
      EXPECT_GE(reports[i].at - reports[i - 1].at, milliseconds(100)) << "report " << i;
      EXPECT_GT(step(reports[i].received), step(reports[i - 1].received)) << "report " << i;
    }
  }
}

TEST(ProgressPacer, TheLastByteOfAnAnnouncedLengthIsReportedAtOnce) {
  const ProgressPacer::Clock::time_point t0{};
  ProgressPacer pacer(1000);
  // 995 bytes and then 5, in the same instant: the bar shows 99 %, then the end.
  EXPECT_EQ(pacer.on_received(995, t0), 995u);
  EXPECT_EQ(pacer.on_received(1000, t0), 5u);
  EXPECT_EQ(pacer.flush(), std::nullopt);

  // Below the first percent nothing is reported until the end hands it over.
  ProgressPacer small(1000);
  EXPECT_EQ(small.on_received(9, t0), std::nullopt);
  EXPECT_EQ(small.flush(), 9u);
}

}  // namespace

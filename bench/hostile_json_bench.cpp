// What hostile JSON costs the app. An update feed answering 1 MiB of "[" (the most
// the feed may send), asked over loopback HTTP and parsed, beside the library's
// unbounded reader on the same text (how the answer was read before its depth was
// bounded); and an invoke body of 1 MiB whose one argument nests 500,000 levels,
// which the bridge's reader must scan to its end, beside one of the same size that
// is all shallow values. Each reports the peak resident memory one call added (the
// kernel's high-water mark, reset before the call).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <malloc.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "brimcast/api/bounded_json.h"
#include "shell/updater.h"

namespace {

// One field of /proc/self/status, in KiB.
long status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) {
      return std::stol(line.substr(field.size() + 1));
    }
  }
  return -1;
}

// The peak resident memory `call` adds, in KiB. Free memory earlier calls left is
// given back first, so that the call cannot hide its own in it.
long peak_growth_kib(const std::function<void()>& call) {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";  // resets VmHWM to the current VmRSS
  const long before = status_kib("VmRSS");
  call();
  return status_kib("VmHWM") - before;
}

const std::string& brackets() {
  static const std::string text(shell::kMaxOfferBytes, '[');
  return text;
}

void BM_HostileFeedAnswerChecked(benchmark::State& state) {
  httplib::Server server;
  server.Get("/feed", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(brackets(), "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  shell::UpdaterOptions options;
  options.config.endpoints = {"http://127.0.0.1:" + std::to_string(port) + "/feed"};
  options.current_version = "0.1.1";
  options.schemes = shell::http::Schemes::kHttpsOrLoopbackHttp;
  auto check = [&] {
    auto found = shell::check_for_update(options, std::chrono::seconds(30));
    if (found) {
      state.SkipWithError("the hostile answer was taken for an offer");
    }
  };
  // Measured first, before the timed calls have warmed the heap.
  state.counters["peak_growth_kib"] = static_cast<double>(peak_growth_kib(check));
  for (auto _ : state) {
    check();
  }
  server.stop();
  serving.join();
}
BENCHMARK(BM_HostileFeedAnswerChecked)->Unit(benchmark::kMillisecond);

void BM_HostileFeedAnswerParsed(benchmark::State& state) {
  auto parse = [] { benchmark::DoNotOptimize(shell::parse_update_offer(brackets(), "0.1.1")); };
  // Measured first, before the timed calls have warmed the heap.
  state.counters["peak_growth_kib"] = static_cast<double>(peak_growth_kib(parse));
  for (auto _ : state) {
    parse();
  }
}
BENCHMARK(BM_HostileFeedAnswerParsed)->Unit(benchmark::kMicrosecond);

void BM_HostileFeedAnswerUnboundedBaseline(benchmark::State& state) {
  auto parse = [] {
    benchmark::DoNotOptimize(nlohmann::json::parse(brackets(), nullptr, false).is_discarded());
  };
  // Measured first, before the timed calls have warmed the heap.
  state.counters["peak_growth_kib"] = static_cast<double>(peak_growth_kib(parse));
  for (auto _ : state) {
    parse();
  }
}
BENCHMARK(BM_HostileFeedAnswerUnboundedBaseline)->Unit(benchmark::kMillisecond);

void BM_InvokeBodyWithADeepArgument(benchmark::State& state) {
  const size_t levels = 500'000;
  const std::string body = R"({"cmd":"get_settings","args":{"a":)" + std::string(levels, '[') +
                           std::string(levels, ']') + R"(},"label":"main"})";
  auto read = [&] {
    auto r = api::json::read_bounded<nlohmann::json>(body, api::json::kInvocationBounds);
    if (!r || !r->at("args").at("a").is_discarded()) {
      state.SkipWithError("the deep argument was not left out");
    }
  };
  // Measured first, before the timed calls have warmed the heap.
  state.counters["peak_growth_kib"] = static_cast<double>(peak_growth_kib(read));
  for (auto _ : state) {
    read();
  }
  state.counters["body_kib"] = static_cast<double>(body.size()) / 1024;
}
BENCHMARK(BM_InvokeBodyWithADeepArgument)->Unit(benchmark::kMillisecond);

// For scale: a body of the same size that is all shallow values, which any reader
// must build.
void BM_InvokeBodyWithAWideArgument(benchmark::State& state) {
  std::string items = "0";
  while (items.size() < 1'000'000) {
    items += ",0";
  }
  const std::string body =
      R"({"cmd":"get_settings","args":{"a":[)" + items + R"(]},"label":"main"})";
  auto read = [&] {
    auto r = api::json::read_bounded<nlohmann::json>(body, api::json::kInvocationBounds);
    if (!r) {
      state.SkipWithError("the wide argument was refused");
    }
  };
  // Measured first, before the timed calls have warmed the heap.
  state.counters["peak_growth_kib"] = static_cast<double>(peak_growth_kib(read));
  for (auto _ : state) {
    read();
  }
  state.counters["body_kib"] = static_cast<double>(body.size()) / 1024;
}
BENCHMARK(BM_InvokeBodyWithAWideArgument)->Unit(benchmark::kMillisecond);

}  // namespace

// The loopback server against local clients that mean harm: raw sockets from
// the test process that stall, trickle, flood, pipeline and crowd it.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "loopback_fixture.h"
#include "support/raw_socket.h"
#include "support/wait_for.h"

namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using testsupport::RawConnection;
using testsupport::RawResponse;

constexpr size_t kKiB = 1024;
constexpr size_t kMiB = 1024 * 1024;
// Long enough for a loaded machine, short of the connections' own deadlines.
constexpr milliseconds kAnswerWait{4000};

class LoopbackLimits : public shelltest::LoopbackTest {
 protected:
  explicit LoopbackLimits(size_t big_file_bytes = 0) : LoopbackTest(big_file_bytes) {}

  void SetUp() override {
    // Each connection is a descriptor here and one in the server.
    testsupport::raise_open_file_limit(8192);
    LoopbackTest::SetUp();
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(app_->port()); }

  std::string invoke_request(const json& body, const std::string& extra = "") const {
    std::string text = body.dump();
    return "POST /ipc/invoke HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " +
           app_->token() + "\r\nContent-Type: application/json\r\n" + extra +
           "Content-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
  }
  std::string page_request(const std::string& extra = "") const {
    return "GET /index.html HTTP/1.1\r\nHost: " + host() +
           "\r\nCookie: brimcast_token=" + app_->token() + "\r\n" + extra + "\r\n";
  }
  // The start of a request that never ends.
  std::string half_request() const {
    return "POST /ipc/invoke HTTP/1.1\r\nHost: " + host() + "\r\nContent-Ty";
  }

  // An authenticated invoke's header block with no framing of its own.
  std::string invoke_head(const std::string& extra) const {
    return "POST /ipc/invoke HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " +
           app_->token() + "\r\nContent-Type: application/json\r\n" + extra + "\r\n";
  }

  // Sends `request` and a page request after it on one connection and closes
  // the sending side. The first must be answered `status`; unless that is a
  // success, the connection must end there, with nothing more answered.
  void expect_answered_once(const char* what, const std::string& request, int status) {
    auto c = connect();
    ASSERT_TRUE(c->send(request + page_request())) << what;
    ::shutdown(c->fd(), SHUT_WR);
    auto res = c->read_response(kAnswerWait);
    ASSERT_TRUE(res) << what;
    EXPECT_EQ(res->status, status) << what << ": " << res->body;
    if (status < 400) {
      auto page = c->read_response(kAnswerWait);
      ASSERT_TRUE(page) << what;
      EXPECT_EQ(page->status, 200) << what;
      return;
    }
    EXPECT_EQ(res->header("Connection"), "close") << what;
    auto next = c->read_response(kAnswerWait);
    EXPECT_FALSE(next) << what << ": the request after the refusal was answered " << next->status;
    EXPECT_TRUE(c->wait_closed(kAnswerWait)) << what;
  }

  // A connection with a "hold" invoke the app has taken and not answered.
  std::unique_ptr<RawConnection> held_invoke() {
    auto c = connect();
    const size_t before = held_count();
    EXPECT_TRUE(c->send(invoke_request({{"cmd", "hold"}})));
    testsupport::wait_for([&] { return held_count() != before; });
    return c;
  }

  // The held invoke on `c` is still waiting, and gets its answer once released.
  void expect_released(RawConnection& c) {
    ASSERT_TRUE(c.still_open());
    EXPECT_EQ(release_held(), 1u);
    auto held = c.read_response(kAnswerWait);
    ASSERT_TRUE(held);
    EXPECT_EQ(json::parse(held->body), (json{{"ok", true}, {"value", {{"released", true}}}}));
  }

  std::unique_ptr<RawConnection> connect() {
    auto c = std::make_unique<RawConnection>(app_->port());
    EXPECT_TRUE(c->connected());
    return c;
  }

  // An authenticated echo on a connection of its own; its reply or nothing.
  std::optional<json> echo(int n) {
    auto c = connect();
    if (!c->send(invoke_request({{"cmd", "echo"}, {"args", {{"n", n}}}}))) {
      return std::nullopt;
    }
    auto res = c->read_response(kAnswerWait);
    if (!res || res->status != 200) {
      return std::nullopt;
    }
    return json::parse(res->body, nullptr, false);
  }
};

json echoed(int n) {
  return {{"ok", true}, {"value", {{"args", {{"n", n}}}, {"label", "main"}, {"main", true}}}};
}

TEST_F(LoopbackLimits, AnInvokeIsAnsweredWhileFiveHundredConnectionsStall) {
  std::vector<std::unique_ptr<RawConnection>> half_sent, tricklers;
  for (int i = 0; i < 250; ++i) {
    half_sent.push_back(connect());
    ASSERT_TRUE(half_sent.back()->send(half_request()));
    tricklers.push_back(connect());
    ASSERT_TRUE(tricklers.back()->send("GET /index.html HTTP/1.1\r\nX-Slow: "));
  }
  std::atomic<bool> trickling{true};
  std::thread trickle([&] {
    while (trickling) {
      for (auto& t : tricklers) {
        t->send("a");
      }
      std::this_thread::sleep_for(milliseconds(100));
    }
  });

  auto reply = echo(7);
  // Answered while every one of them is still held open.
  size_t still_open = 0;
  for (auto* group : {&half_sent, &tricklers}) {
    for (auto& c : *group) {
      still_open += c->still_open() ? 1 : 0;
    }
  }
  trickling = false;
  trickle.join();
  ASSERT_TRUE(reply) << "no answer beside the stalled connections";
  EXPECT_EQ(*reply, echoed(7));
  EXPECT_EQ(still_open, 500u);
}

// A client may take its time over a header block, but not more than the
// window; the clock starts at its first byte, or at the previous answer on a
// kept-alive connection, and trickling bytes does not reset it.
TEST_F(LoopbackLimits, TheHeaderBlockMustArriveWithinItsWindow) {
  auto fresh = connect();
  auto kept = connect();
  ASSERT_TRUE(kept->send(page_request()));
  auto first = kept->read_response(kAnswerWait);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  ASSERT_TRUE(fresh->send("GET /index.html HTTP/1.1\r\nX-Slow: "));
  ASSERT_TRUE(kept->send("GET /index.html HTTP/1.1\r\nX-Slow: "));

  // A slow but timely header block: pieces over about a second and a half.
  auto timely = connect();
  std::string request = page_request();
  const size_t piece = request.size() / 6 + 1;

  const auto start = std::chrono::steady_clock::now();
  bool fresh_closed = false, kept_closed = false;
  size_t sent = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(9) &&
         !(fresh_closed && kept_closed)) {
    if (sent < request.size()) {
      timely->send(std::string_view(request).substr(sent, piece));
      sent += piece;
    }
    fresh_closed = fresh_closed || !fresh->send("a") || !fresh->still_open();
    kept_closed = kept_closed || !kept->send("a") || !kept->still_open();
    std::this_thread::sleep_for(milliseconds(250));
  }
  EXPECT_TRUE(fresh_closed) << "a trickled header block kept its connection open";
  EXPECT_TRUE(kept_closed) << "a trickled second request kept its connection open";
  auto answer = timely->read_response(kAnswerWait);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

TEST_F(LoopbackLimits, HeaderBlocksBeyondTheirCapsAre431) {
  auto lines = [](size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
      out += "X-Line-" + std::to_string(i) + ": x\r\n";
    }
    return out;
  };
  struct Case {
    const char* what;
    std::string extra;  // header lines beside Host and Cookie
    int status;
  };
  const std::vector<Case> cases = {
      {"100 lines", lines(98), 200},
      {"101 lines", lines(99), 431},
      {"a block just under 64 KiB", "X-Big: " + std::string(60 * kKiB, 'b') + "\r\n", 200},
      {"a block over 64 KiB", "X-Big: " + std::string(64 * kKiB, 'b') + "\r\n", 431},
      {"a 10 MB block", "X-Big: " + std::string(10 * kMiB, 'b') + "\r\n", 431},
  };
  for (const auto& k : cases) {
    auto c = connect();
    c->send(page_request(k.extra));
    auto res = c->read_response(kAnswerWait);
    ASSERT_TRUE(res) << k.what;
    EXPECT_EQ(res->status, k.status) << k.what;
    if (k.status == 431) {
      EXPECT_EQ(res->header("Connection"), "close") << k.what;
      EXPECT_TRUE(c->wait_closed(kAnswerWait)) << k.what;
    }
  }
  EXPECT_EQ(echo(1), echoed(1));
}

TEST_F(LoopbackLimits, EveryBodyIsCappedHoweverItIsFramed) {
  // An invoke whose JSON is exactly `size` bytes.
  auto body_of = [](size_t size) {
    std::string frame = json{{"cmd", "echo"}, {"args", {{"pad", ""}}}}.dump();
    return json{{"cmd", "echo"}, {"args", {{"pad", std::string(size - frame.size(), 'p')}}}}.dump();
  };
  auto chunked = [](const std::string& body, size_t piece) {
    std::string out;
    for (size_t at = 0; at < body.size(); at += piece) {
      std::string part = body.substr(at, piece);
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", part.size());
      out += size + part + "\r\n";
    }
    return out + "0\r\n\r\n";
  };
  const std::string head = "POST /ipc/invoke HTTP/1.1\r\nHost: " + host() +
                           "\r\nAuthorization: Bearer " + app_->token() +
                           "\r\nContent-Type: application/json\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      {"1 MiB by length",
       head + "Content-Length: " + std::to_string(kMiB) + "\r\n\r\n" + body_of(kMiB), 200},
      {"1 MiB and a byte by length",
       head + "Content-Length: " + std::to_string(kMiB + 1) + "\r\n\r\n" + body_of(kMiB + 1), 413},
      {"1 MiB in chunks",
       head + "Transfer-Encoding: chunked\r\n\r\n" + chunked(body_of(kMiB), 60000), 200},
      {"50 MB in chunks",
       head + "Transfer-Encoding: chunked\r\n\r\n" + chunked(std::string(50 * kMiB, ' '), 65536),
       413},
      {"one chunk announcing 2 MiB",
       head + "Transfer-Encoding: chunked\r\n\r\n200000\r\n" + std::string(64 * kKiB, ' '), 413},
  };
  for (const auto& k : cases) {
    auto c = connect();
    std::thread writer([&] { c->send(k.request); });
    auto res = c->read_response(milliseconds(10000));
    writer.join();
    ASSERT_TRUE(res) << k.what;
    EXPECT_EQ(res->status, k.status) << k.what << ": " << res->body.substr(0, 200);
    if (k.status == 413) {
      EXPECT_EQ(res->header("Connection"), "close") << k.what;
      EXPECT_TRUE(c->wait_closed(kAnswerWait)) << k.what;
    }
  }
  // Without the token a body is not even read: the refusal comes first.
  auto stranger = connect();
  stranger->send("POST /ipc/invoke HTTP/1.1\r\nHost: " + host() +
                 "\r\nContent-Type: application/json\r\nContent-Length: 900000\r\n\r\n");
  auto refused = stranger->read_response(kAnswerWait);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_TRUE(stranger->wait_closed(kAnswerWait));
}

// 1,024 connections may be open at once; one more closes the oldest that has
// not sent a whole request. A connection waiting for its answer keeps its place.
TEST_F(LoopbackLimits, BeyondTheConnectionLimitTheOldestWaitingOneMakesRoom) {
  auto waiting = held_invoke();
  ASSERT_EQ(held_count(), 1u);

  std::vector<std::unique_ptr<RawConnection>> stalled;
  for (int i = 0; i < 1023; ++i) {
    stalled.push_back(connect());
    ASSERT_TRUE(stalled.back()->send(half_request()));
  }
  // 1,024 open: nobody was closed.
  ASSERT_TRUE(stalled.front()->still_open());
  // The 1,025th and 1,026th push out the two oldest stalled ones, not the one
  // being answered.
  auto late = connect();
  ASSERT_TRUE(late->send(half_request()));
  auto reply = echo(9);
  ASSERT_TRUE(reply) << "no room made for a new connection";
  EXPECT_EQ(*reply, echoed(9));
  EXPECT_TRUE(stalled[0]->wait_closed(kAnswerWait));
  EXPECT_TRUE(stalled[1]->wait_closed(kAnswerWait));
  size_t open = 0;
  for (size_t i = 2; i < stalled.size(); ++i) {
    open += stalled[i]->still_open() ? 1 : 0;
  }
  EXPECT_EQ(open, stalled.size() - 2);
  EXPECT_TRUE(late->still_open());

  expect_released(*waiting);
}

TEST_F(LoopbackLimits, ResidentMemoryStaysBoundedThroughHeaderFloods) {
  const std::string flood_head = "GET /index.html HTTP/1.1\r\nHost: " + host() + "\r\nX-Flood: ";
  const std::string piece(64 * kKiB, 'f');
  auto flood = [&] {
    RawConnection c(app_->port());
    bool sending = c.send(flood_head);
    for (size_t sent = 0; sending && sent < 10 * kMiB; sent += piece.size()) {
      sending = c.send(piece);
    }
    auto res = c.read_response(kAnswerWait);
    return res ? res->status : 0;
  };
  ASSERT_EQ(flood(), 431);
  // Sampled through the floods, not only after them.
  const size_t before = testsupport::resident_bytes();
  ASSERT_GT(before, 0u);
  size_t peak = before;
  for (int i = 1; i <= 100; ++i) {
    ASSERT_EQ(flood(), 431) << "flood " << i;
    if (i % 10 == 0) {
      peak = std::max(peak, testsupport::resident_bytes());
    }
  }
  EXPECT_LT(peak, before + 20 * kMiB) << "grew by " << (peak - before) / kKiB << " KiB";
  EXPECT_EQ(echo(2), echoed(2));
}

TEST_F(LoopbackLimits, PipelinedRequestsAreAnsweredInOrder) {
  {
    // An invoke answered on the main thread between two that are not.
    auto c = connect();
    ASSERT_TRUE(c->send(page_request() + invoke_request({{"cmd", "echo"}, {"args", {{"n", 2}}}}) +
                        "GET /assets/app.js HTTP/1.1\r\nHost: " + host() +
                        "\r\nCookie: brimcast_token=" + app_->token() + "\r\n\r\n" +
                        invoke_request({{"cmd", "echo"}, {"args", {{"n", 4}}}})));
    auto page = c->read_response(kAnswerWait);
    auto two = c->read_response(kAnswerWait);
    auto script = c->read_response(kAnswerWait);
    auto four = c->read_response(kAnswerWait);
    ASSERT_TRUE(page && two && script && four);
    EXPECT_EQ(page->header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(json::parse(two->body), echoed(2));
    EXPECT_EQ(script->header("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(json::parse(four->body), echoed(4));
    EXPECT_TRUE(c->still_open());
  }
  {
    // A request that ends the connection: answered so, and nothing after it.
    auto c = connect();
    ASSERT_TRUE(
        c->send(invoke_request({{"cmd", "echo"}, {"args", {{"n", 1}}}}, "Connection: close\r\n") +
                page_request()));
    auto one = c->read_response(kAnswerWait);
    ASSERT_TRUE(one);
    EXPECT_EQ(json::parse(one->body), echoed(1));
    EXPECT_EQ(one->header("Connection"), "close");
    EXPECT_TRUE(c->wait_closed(kAnswerWait));
  }
}

// Whatever refuses a request, the refusal is its connection's last answer, so
// a client cannot go on sending requests after one that was refused.
TEST_F(LoopbackLimits, EveryRefusalIsTheLastAnswerOnItsConnection) {
  const std::string cookie = "Cookie: brimcast_token=" + app_->token() + "\r\n";
  const std::string page_head = "GET /index.html HTTP/1.1\r\nHost: " + host() + "\r\n";
  const std::string body = R"({"cmd":"echo"})";
  const std::string sized = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      {"a page without the token", page_head + "\r\n", 401},
      {"a page for another host",
       "GET /index.html HTTP/1.1\r\nHost: localhost:1\r\n" + cookie + "\r\n", 403},
      {"a file that is not there",
       "GET /missing.js HTTP/1.1\r\nHost: " + host() + "\r\n" + cookie + "\r\n", 404},
      {"a page posted to",
       "POST /index.html HTTP/1.1\r\nHost: " + host() + "\r\n" + cookie + sized + "\r\n" + body,
       404},
      {"an invoke with the cookie alone",
       "POST /ipc/invoke HTTP/1.1\r\nHost: " + host() + "\r\n" + cookie +
           "Content-Type: application/json\r\n" + sized + "\r\n" + body,
       401},
      {"an invoke that is not JSON",
       "POST /ipc/invoke HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " +
           app_->token() + "\r\nContent-Type: text/plain\r\n" + sized + "\r\n" + body,
       415},
      {"an invoke from another origin",
       invoke_request({{"cmd", "echo"}}, "Origin: http://127.0.0.1:1\r\n"), 403},
      {"an invoke body that does not parse", invoke_head(sized) + std::string(body.size(), '{'),
       400},
      {"an invoke that is answered", invoke_request({{"cmd", "echo"}}), 200},
  };
  for (const auto& k : cases) {
    expect_answered_once(k.what, k.request, k.status);
  }
}

// Thousands of pipelined requests without the token, none of their answers
// read: the server answers the first, reads and drops the rest for a moment,
// and closes, instead of writing refusals until the client's buffers are full.
TEST_F(LoopbackLimits, AClientWithoutTheTokenCannotPipelinePastItsFirstRefusal) {
  const std::string one = "GET /index.html HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  std::string flood;
  for (int i = 0; i < 10000; ++i) {
    flood += one;
  }
  auto c = connect();
  auto sending = std::async(std::launch::async, [&] { return c->send(flood); });
  // Unread answers would stop the server reading, and so the sending.
  const bool sent = sending.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
  if (!sent) {
    ::shutdown(c->fd(), SHUT_RDWR);  // lets the sender go
  }
  ASSERT_TRUE(sent) << "the server stopped reading a refused client's requests";
  auto res = c->read_response(kAnswerWait);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
  EXPECT_EQ(res->header("Connection"), "close");
  auto next = c->read_response(kAnswerWait);
  EXPECT_FALSE(next) << "a second request was answered " << next->status;
  EXPECT_TRUE(c->wait_closed(kAnswerWait));
  EXPECT_EQ(echo(3), echoed(3));
}

// A header block that two readers could take for different requests is
// refused and its connection closed; what it says is never guessed at.
TEST_F(LoopbackLimits, AHeaderBlockThatReadsTwoWaysIs400) {
  const std::string body = json{{"cmd", "echo"}, {"args", {{"n", 1}}}}.dump();
  const std::string length = std::to_string(body.size());
  const std::string sized = "Content-Length: " + length + "\r\n";
  const std::string chunked_body = [&] {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", body.size());
    return size + body + "\r\n0\r\n\r\n";
  }();
  const std::string origin = "Origin: http://" + host() + "\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      {"Host twice", invoke_head("Host: " + host() + "\r\n" + sized) + body, 400},
      {"Origin twice", invoke_head(origin + origin + sized) + body, 400},
      {"Origin once", invoke_head(origin + sized) + body, 200},
      {"Content-Type twice", invoke_head("Content-Type: application/json\r\n" + sized) + body, 400},
      {"Content-Length twice, equal", invoke_head(sized + sized) + body, 400},
      {"Content-Length as a list",
       invoke_head("Content-Length: " + length + ", " + length + "\r\n") + body, 400},
      {"chunked", invoke_head("Transfer-Encoding: chunked\r\n") + chunked_body, 200},
      {"Chunked, in capitals", invoke_head("Transfer-Encoding: Chunked\r\n") + chunked_body, 200},
      {"gzip, chunked", invoke_head("Transfer-Encoding: gzip, chunked\r\n") + chunked_body, 400},
      {"chunked, then gzip", invoke_head("Transfer-Encoding: chunked, gzip\r\n") + chunked_body,
       400},
      {"identity", invoke_head("Transfer-Encoding: identity\r\n") + chunked_body, 400},
      {"chunked with a parameter", invoke_head("Transfer-Encoding: chunked;q=1\r\n") + chunked_body,
       400},
      {"Transfer-Encoding twice",
       invoke_head("Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n") + chunked_body,
       400},
  };
  for (const auto& k : cases) {
    expect_answered_once(k.what, k.request, k.status);
  }
}

// With a file bigger than any socket buffer: a client that asks for it and
// does not read holds the server in the middle of writing the answer.
class LoopbackWithABigFile : public LoopbackLimits {
 protected:
  static constexpr size_t kBigFileBytes = 5 * kMiB;
  LoopbackWithABigFile() : LoopbackLimits(kBigFileBytes) {}

  std::string big_file_request() const {
    return "GET " + std::string(shelltest::kBigFilePath) + " HTTP/1.1\r\nHost: " + host() +
           "\r\nCookie: brimcast_token=" + app_->token() + "\r\n\r\n";
  }

  // Connections that asked for the big file and read none of it.
  std::vector<std::unique_ptr<RawConnection>> stuck_on_the_big_file(int count) {
    std::vector<std::unique_ptr<RawConnection>> stuck;
    for (int i = 0; i < count; ++i) {
      stuck.push_back(std::make_unique<RawConnection>(app_->port(), 4096));
      EXPECT_TRUE(stuck.back()->connected());
      EXPECT_TRUE(stuck.back()->send(big_file_request()));
      // Its answer has begun, and can never be written whole.
      EXPECT_TRUE(stuck.back()->wait_readable(kAnswerWait)) << "connection " << i;
    }
    return stuck;
  }
};

// A big answer goes out whole and in its turn between pipelined requests,
// while other clients leave the same file unread.
TEST_F(LoopbackWithABigFile, ABigAnswerGoesOutWholeInItsTurn) {
  auto stuck = stuck_on_the_big_file(8);
  auto c = connect();
  ASSERT_TRUE(c->send(page_request() + big_file_request() +
                      invoke_request({{"cmd", "echo"}, {"args", {{"n", 6}}}})));
  auto page = c->read_response(kAnswerWait);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->header("Content-Type"), "text/html; charset=utf-8");
  auto big = c->read_response(milliseconds(30000));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 200);
  EXPECT_EQ(big->body.size(), kBigFileBytes);
  EXPECT_EQ(big->body.find_first_not_of('b'), std::string::npos);
  auto six = c->read_response(kAnswerWait);
  ASSERT_TRUE(six);
  EXPECT_EQ(json::parse(six->body), echoed(6));
  EXPECT_TRUE(c->still_open());
}

// The cap lowered to 16 for the test (the same rule holds at 1,024).
class LoopbackAtItsCap : public LoopbackWithABigFile {
 protected:
  static constexpr int kCap = 16;
  void SetUp() override {
    ::setenv("BRIMCAST_TEST_MAX_CONNECTIONS", std::to_string(kCap).c_str(), 1);
    LoopbackLimits::SetUp();
    ::unsetenv("BRIMCAST_TEST_MAX_CONNECTIONS");
  }
};

// Every place taken: an invoke waiting for its answer, a page's event stream,
// and clients that asked for a big file and stopped reading, so the server is
// stuck writing to each of them. The app's next invoke still gets through: it
// closes the oldest of the stuck ones, never the invoke or the stream.
TEST_F(LoopbackAtItsCap, AClientThatStoppedReadingMakesRoomForTheAppsInvoke) {
  auto waiting = held_invoke();
  ASSERT_EQ(held_count(), 1u);
  auto stream = connect();
  ASSERT_TRUE(stream->send("GET /ipc/events?label=main HTTP/1.1\r\nHost: " + host() +
                           "\r\nCookie: brimcast_token=" + app_->token() + "\r\n\r\n"));
  auto stream_head = stream->read_response(kAnswerWait);
  ASSERT_TRUE(stream_head);
  ASSERT_EQ(stream_head->status, 200);

  auto stuck = stuck_on_the_big_file(kCap - 2);
  ASSERT_FALSE(HasFailure());

  auto reply = echo(5);
  ASSERT_TRUE(reply) << "the app's invoke found no room";
  EXPECT_EQ(*reply, echoed(5));
  EXPECT_TRUE(stuck.front()->wait_closed(kAnswerWait));
  size_t open = 0;
  for (size_t i = 1; i < stuck.size(); ++i) {
    open += stuck[i]->hung_up() ? 0 : 1;
  }
  EXPECT_EQ(open, stuck.size() - 1) << "more than the oldest stuck connection was closed";
  EXPECT_TRUE(stream->still_open());
  expect_released(*waiting);
}

}  // namespace

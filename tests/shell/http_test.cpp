#include "shell/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "support/http_server.h"
#include "support/raw_peer.h"
#include "support/tls_stand_in.h"

namespace {

using shell::http::Request;
using shell::http::Schemes;
using testsupport::LoopbackServer;

Request loopback(const std::string& url) {
  Request r;
  r.url = url;
  r.schemes = Schemes::kHttpsOrLoopbackHttp;
  return r;
}

class HttpTest : public ::testing::Test {
 protected:
  LoopbackServer server_;
};

TEST_F(HttpTest, SendsMethodHeadersAndBodyAndReadsTheAnswer) {
  auto echo = [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Seen-Method", req.method);
    res.set_content(req.body, "text/plain");
  };
  server_.handle("POST", "/echo", echo);
  server_.handle("PUT", "/echo", echo);
  server_.handle("DELETE", "/echo", echo);
  server_.handle("GET", "/echo", echo);
  server_.start();

  struct Case {
    std::string method;
    std::string body;
  };
  for (const Case& c : {Case{"POST", R"({"a":1})"}, Case{"PUT", R"({"email":"a@b.c"})"},
                        Case{"DELETE", ""}, Case{"GET", ""}}) {
    SCOPED_TRACE(c.method);
    Request r = loopback(server_.url() + "/echo");
    r.method = c.method;
    r.body = c.body;
    r.headers = {{"X-Device-Id", "abc"}, {"Content-Type", "application/json"}};
    auto res = shell::http::perform(r);
    ASSERT_TRUE(res) << res.error();
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->reason, "OK");
    EXPECT_EQ(res->body, c.body);
    EXPECT_EQ(shell::http::find_header(*res, "x-seen-method"), c.method);
    auto seen = server_.requests().back();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.header("X-Device-Id"), "abc");
    EXPECT_EQ(seen.header("Expect"), "");
  }
}

TEST_F(HttpTest, ErrorStatusKeepsOnlyTheFirstFourKibOfItsBody) {
  const std::string big(100 * 1024, 'x');
  server_.handle("GET", "/big", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    res.set_content(big, "text/plain");
  });
  server_.handle("GET", "/empty",
                 [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  server_.start();

  auto res = shell::http::perform(loopback(server_.url() + "/big"));
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 503);
  EXPECT_EQ(res->reason, "Service Unavailable");
  EXPECT_EQ(res->body, big.substr(0, shell::http::kErrorBodyCap));
  EXPECT_FALSE(res->success());

  auto empty = shell::http::perform(loopback(server_.url() + "/empty"));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->status, 500);
  EXPECT_EQ(empty->body, "");
}

TEST(HttpPolicy, SchemesAndHosts) {
  struct Case {
    std::string url;
    Schemes schemes;
    bool allowed;
  };
  const Case cases[] = {
      {"https://api.example.test/v1", Schemes::kHttpsOnly, true},
      {"HTTPS://api.example.test/v1", Schemes::kHttpsOnly, true},
      {"http://127.0.0.1:8080/x", Schemes::kHttpsOnly, false},
      {"http://127.0.0.1:8080/x", Schemes::kHttpsOrLoopbackHttp, true},
      {"http://[::1]:8080/x", Schemes::kHttpsOrLoopbackHttp, true},
      {"http://localhost:8080/x", Schemes::kHttpsOrLoopbackHttp, false},
      {"http://127.0.0.2/x", Schemes::kHttpsOrLoopbackHttp, false},
      {"http://example.test/x", Schemes::kHttpsOrLoopbackHttp, false},
      {"http://127.0.0.1.example.test/x", Schemes::kHttpsOrLoopbackHttp, false},
      {"ftp://127.0.0.1/x", Schemes::kHttpsOrLoopbackHttp, false},
      {"file:///etc/passwd", Schemes::kHttpsOrLoopbackHttp, false},
      {"not a url", Schemes::kHttpsOrLoopbackHttp, false},
      {"", Schemes::kHttpsOnly, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(!shell::http::refused_url(c.url, c.schemes).has_value(), c.allowed);
  }
}

// A refused address (it may come from a feed or a redirect) is echoed bounded.
TEST(HttpPolicy, ARefusedAddressIsEchoedBounded) {
  const std::string url = "http://example.test/" + std::string(1000, 'a');
  EXPECT_EQ(shell::http::refused_url(url, Schemes::kHttpsOrLoopbackHttp),
            "plain http is allowed only to 127.0.0.1: http://example.test/" +
                std::string(279, 'a') + "\u2026");
}

TEST_F(HttpTest, RefusedUrlIsNeverRequested) {
  server_.handle("GET", "/x",
                 [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  server_.start();
  Request r;
  r.url = server_.url() + "/x";  // plain http under the https-only default
  auto res = shell::http::perform(r);
  ASSERT_FALSE(res);
  EXPECT_NE(res.error().find("only https"), std::string::npos) << res.error();
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(HttpTest, RedirectsFollowTheRulesOfEachStatus) {
  server_.handle("POST", "/307", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/target", 307);
  });
  server_.handle("POST", "/303", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/target", 303);
  });
  auto target = [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.method + ":" + req.body, "text/plain");
  };
  server_.handle("POST", "/target", target);
  server_.handle("GET", "/target", target);
  server_.handle("GET", "/loop", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/loop", 302);
  });
  server_.handle("GET", "/away", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://example.test/elsewhere", 302);
  });
  server_.start();

  struct Case {
    std::string path;
    std::string answer;  // body of the final response, or empty for an error
    std::string error_part;
  };
  const Case cases[] = {
      {"/307", "POST:payload", ""},
      {"/303", "GET:", ""},
      {"/loop", "", "too many redirects"},
      {"/away", "", "plain http is allowed only to 127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Request r = loopback(server_.url() + c.path);
    r.method = c.path == "/loop" || c.path == "/away" ? "GET" : "POST";
    r.body = r.method == "POST" ? "payload" : "";
    auto res = shell::http::perform(r);
    if (c.error_part.empty()) {
      ASSERT_TRUE(res) << res.error();
      EXPECT_EQ(res->status, 200);
      EXPECT_EQ(res->body, c.answer);
    } else {
      ASSERT_FALSE(res);
      EXPECT_NE(res.error().find(c.error_part), std::string::npos) << res.error();
    }
  }
}

// A request that follows no redirect gets the 3xx answer itself, and nothing is
// sent where it points: not the body, not the headers.
TEST_F(HttpTest, ARequestThatFollowsNoRedirectGetsTheRedirectAnswer) {
  std::atomic<int> target_hits{0};
  for (int code : {301, 302, 303, 307, 308}) {
    server_.handle("POST", "/" + std::to_string(code),
                   [code](const httplib::Request&, httplib::Response& res) {
                     res.set_redirect("/target", code);
                     res.set_content("moved", "text/plain");
                   });
  }
  auto target = [&](const httplib::Request&, httplib::Response& res) {
    ++target_hits;
    res.status = 200;
  };
  server_.handle("POST", "/target", target);
  server_.handle("GET", "/target", target);
  server_.start();
  for (int code : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(code);
    Request r = loopback(server_.url() + "/" + std::to_string(code));
    r.method = "POST";
    r.body = "payload";
    r.follow_redirects = false;
    auto res = shell::http::perform(r);
    ASSERT_TRUE(res) << res.error();
    EXPECT_EQ(res->status, code);
    EXPECT_EQ(res->reason, shell::http::reason_phrase(code));
    EXPECT_EQ(res->body, "moved");
    EXPECT_FALSE(res->success());
    EXPECT_EQ(shell::http::find_header(*res, "Location"), "/target");
  }
  EXPECT_EQ(target_hits.load(), 0);
}

TEST_F(HttpTest, AbortEndsAHungRequestAtOnce) {
  server_.hold();
  std::promise<void> entered;
  server_.handle("GET", "/hang", [&](const httplib::Request&, httplib::Response& res) {
    entered.set_value();
    server_.wait_released();
    res.status = 204;
  });
  server_.start();

  auto abort = std::make_shared<shell::http::Abort>();
  Request r = loopback(server_.url() + "/hang");
  r.abort = abort;
  auto pending = std::async(std::launch::async, [&] { return shell::http::perform(r); });
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  abort->trigger();
  // The server still holds the request: only the abort can end it.
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto res = pending.get();
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error(), shell::http::kAbortedText);

  // Once triggered, later requests fail before they connect.
  auto again = shell::http::perform(r);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), shell::http::kAbortedText);
}

TEST_F(HttpTest, TotalTimeOutEndsAHungServer) {
  server_.hold();
  server_.handle("GET", "/hang", [this](const httplib::Request&, httplib::Response& res) {
    server_.wait_released();
    res.status = 204;
  });
  server_.start();
  Request r = loopback(server_.url() + "/hang");
  r.total_timeout = std::chrono::milliseconds(300);
  auto res = shell::http::perform(r);
  ASSERT_FALSE(res);
  EXPECT_NE(res.error().find("timed out"), std::string::npos) << res.error();
}

TEST(HttpConnect, RefusedConnectionIsAnErrorText) {
  auto res = shell::http::perform(
      loopback("http://127.0.0.1:" + std::to_string(testsupport::refused_port()) + "/"));
  ASSERT_FALSE(res);
  EXPECT_FALSE(res.error().empty());
}

TEST_F(HttpTest, SinkTakesTheBodyAndProgressCountsIt) {
  const std::string payload(200 * 1024 + 7, 'p');
  server_.handle("GET", "/file", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(payload, "application/octet-stream");
  });
  server_.handle("GET", "/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("no such file", "text/plain");
  });
  server_.start();

  std::string sunk;
  std::uint64_t last_received = 0;
  std::optional<std::uint64_t> last_total;
  Request r = loopback(server_.url() + "/file");
  r.body_sink = [&](std::string_view chunk) {
    sunk.append(chunk);
    return shell::Status::ok();
  };
  r.on_progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
    EXPECT_GE(received, last_received);
    last_received = received;
    last_total = total;
  };
  auto res = shell::http::perform(r);
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(sunk, payload);
  EXPECT_TRUE(res->body.empty());
  EXPECT_EQ(last_received, payload.size());
  EXPECT_EQ(last_total, payload.size());

  // An error page never reaches the sink.
  sunk.clear();
  r.url = server_.url() + "/missing";
  auto missing = shell::http::perform(r);
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "no such file");
  EXPECT_TRUE(sunk.empty());

  // A failing sink stops the transfer with its own text.
  r.url = server_.url() + "/file";
  r.body_sink = [](std::string_view) { return shell::Status::error("disk full"); };
  auto failed = shell::http::perform(r);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "disk full");
}

TEST_F(HttpTest, OversizedBodyInMemoryFails) {
  server_.handle("GET", "/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(1000, 'b'), "text/plain");
  });
  server_.start();
  Request r = loopback(server_.url() + "/big");
  r.max_body_bytes = 100;
  auto res = shell::http::perform(r);
  ASSERT_FALSE(res);
  EXPECT_NE(res.error().find("larger than 100 bytes"), std::string::npos) << res.error();
}

// A 2xx body is held to the limit and to its own announced length, with or
// without a sink; an announced length above the limit fails before the caller
// is told of the body or takes a byte of it.
TEST_F(HttpTest, BodiesAreBoundedByTheLimitAndTheirAnnouncedLength) {
  const std::string payload(10'000, 'p');
  server_.handle("GET", "/sized", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(payload, "application/octet-stream");
  });
  // The payload in chunks of 1,000 bytes, without a length of its own.
  // The provider holds its own copy: a server thread may still be writing when
  // the client has given up and the test has ended.
  auto in_chunks = [&](httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [payload](size_t offset, httplib::DataSink& sink) {
                                       if (offset >= payload.size()) {
                                         sink.done();
                                         return true;
                                       }
                                       return sink.write(payload.data() + offset, 1000);
                                     });
  };
  server_.handle("GET", "/unsized",
                 [&](const httplib::Request&, httplib::Response& res) { in_chunks(res); });
  // Announces 100 bytes and sends the whole payload.
  server_.handle("GET", "/longer", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Length", "100");
    in_chunks(res);
  });
  server_.start();

  struct Case {
    const char* path;
    std::uint64_t limit;
    bool sink;
    std::optional<std::uint64_t> announced;  // as the caller is told it
    std::string error;                       // empty: the whole payload arrives
    bool body_taken;                         // any byte reached the caller
  };
  const Case cases[] = {
      {"/sized", 10'000, true, 10'000, "", true},
      {"/sized", 10'000, false, 10'000, "", true},
      {"/sized", 9'999, true, std::nullopt,
       "response body of 10000 bytes announced, larger than 9999 bytes", false},
      {"/sized", 9'999, false, std::nullopt,
       "response body of 10000 bytes announced, larger than 9999 bytes", false},
      {"/unsized", 10'000, true, std::nullopt, "", true},
      {"/unsized", 4'500, true, std::nullopt, "response body larger than 4500 bytes", true},
      {"/unsized", 4'500, false, std::nullopt, "response body larger than 4500 bytes", false},
      {"/longer", 1'000'000, true, 100, "response body longer than its announced 100 bytes", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit) +
                 (c.sink ? " sink" : " memory"));
    std::string sunk;
    std::optional<std::optional<std::uint64_t>> told;
    Request r = loopback(server_.url() + c.path);
    r.max_body_bytes = c.limit;
    r.on_body_start = [&](std::optional<std::uint64_t> announced) {
      EXPECT_TRUE(sunk.empty());
      told = announced;
      return shell::Status::ok();
    };
    if (c.sink) {
      r.body_sink = [&](std::string_view chunk) {
        sunk.append(chunk);
        return shell::Status::ok();
      };
    }
    auto res = shell::http::perform(r);
    if (c.error.empty()) {
      ASSERT_TRUE(res) << res.error();
      EXPECT_EQ(c.sink ? sunk : res->body, payload);
    } else {
      ASSERT_FALSE(res);
      EXPECT_EQ(res.error(), c.error);
    }
    if (c.error.find("announced, larger") != std::string::npos) {
      EXPECT_FALSE(told.has_value());
    } else {
      ASSERT_TRUE(told.has_value());
      EXPECT_EQ(*told, c.announced);
    }
    if (c.sink) {
      EXPECT_EQ(!sunk.empty(), c.body_taken);
    }
  }

  // The caller refusing the body ends the request with its text, before a byte.
  bool taken = false;
  Request r = loopback(server_.url() + "/sized");
  r.on_body_start = [](std::optional<std::uint64_t>) { return shell::Status::error("no room"); };
  r.body_sink = [&](std::string_view) {
    taken = true;
    return shell::Status::ok();
  };
  auto refused = shell::http::perform(r);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "no room");
  EXPECT_FALSE(taken);
}

TEST_F(HttpTest, HeaderWithALineBreakIsRefusedBeforeSending) {
  server_.start();
  Request r = loopback(server_.url() + "/");
  r.headers = {{"X-Device-Id", "abc\r\nX-Injected: 1"}};
  auto res = shell::http::perform(r);
  ASSERT_FALSE(res);
  EXPECT_NE(res.error().find("not allowed"), std::string::npos) << res.error();
  EXPECT_TRUE(server_.requests().empty());
}

// An answer whose connection is reset in the middle of its body: a refusal keeps
// its status and part of its body, with why the rest is missing; an accepted one
// is a failure, since its body is not all there. Either way the reset is told in
// words rather than as the socket's error.
TEST(HttpCutShort, AResetMidAnswerKeepsAStatusAlreadyReceived) {
  using testsupport::RawPeer;
  RawPeer refusal("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 400\r\n\r\nback in a minu",
                  RawPeer::Then::kReset);
  auto refused = shell::http::perform(loopback(refusal.url() + "/x"));
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->body, "back in a minu");
  EXPECT_EQ(refused->cut_short, "connection reset while reading the answer");
  EXPECT_EQ(shell::http::answer_text(*refused), "connection reset while reading the answer");

  RawPeer accepted("HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n{\"versi", RawPeer::Then::kReset);
  auto broken = shell::http::perform(loopback(accepted.url() + "/x"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "connection reset while reading the answer");
}

// A server that offers only TLS 1.0 or 1.1 is refused at its hello, and the error
// says so around the TLS library's words; one on TLS 1.2 gets as far as its
// certificate, which no one trusts, and that error stays the library's own.
TEST(HttpTls, AServerOnAnOutdatedTlsVersionIsToldApart) {
  const std::string outdated = "the server only offers an outdated TLS version (";
  struct Case {
    const char* flag;
    bool outdated;
  };
  for (const auto& c : {Case{"-tls1", true}, Case{"-tls1_1", true}, Case{"-tls1_2", false}}) {
    SCOPED_TRACE(c.flag);
    testsupport::TlsStandIn server(c.flag);
    ASSERT_TRUE(server.listening()) << "openssl s_server did not start";
    Request r;
    r.url = server.url() + "/";
    auto res = shell::http::perform(r);
    ASSERT_FALSE(res);
    if (c.outdated) {
      EXPECT_EQ(res.error().rfind(outdated, 0), 0u) << res.error();
      EXPECT_GT(res.error().size(), outdated.size() + 1) << res.error();
      EXPECT_EQ(res.error().back(), ')') << res.error();
    } else {
      EXPECT_EQ(res.error().find("outdated"), std::string::npos) << res.error();
      EXPECT_NE(res.error().find("certificate"), std::string::npos) << res.error();
    }
  }
}

TEST(HttpReason, StandardPhrases) {
  struct Case {
    int code;
    std::string_view phrase;
  };
  for (const auto& c : {Case{200, "OK"}, Case{404, "Not Found"}, Case{413, "Content Too Large"},
                        Case{429, "Too Many Requests"}, Case{500, "Internal Server Error"},
                        Case{503, "Service Unavailable"}, Case{299, ""}, Case{418, ""},
                        Case{600, ""}, Case{0, ""}}) {
    EXPECT_EQ(shell::http::reason_phrase(c.code), c.phrase) << c.code;
  }
}

}  // namespace

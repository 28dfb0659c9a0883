#include "sync/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "support/http_server.h"
#include "support/raw_peer.h"

namespace {

namespace client = brimcast::sync::client;
using testsupport::LoopbackServer;

// The three requests, each with the prefix of its status errors.
struct Operation {
  std::string method;
  std::string path;
  std::function<client::Outcome(const std::string& base)> call;
  std::string prefix;
};
const Operation kOperations[] = {
    {"POST", "/v1/sync/batch",
     [](const std::string& base) { return client::post_batch(base, "dev-1", {}); }, "sync"},
    {"DELETE", "/v1/devices/withdraw",
     [](const std::string& base) { return client::delete_withdraw(base, "dev-1"); }, "withdraw"},
    {"PUT", "/v1/founder-reservations",
     [](const std::string& base) {
       return client::put_founder_reservation(base, "dev-1", "a@b.c");
     },
     "founder"},
};

TEST(CloudClientUrl, TrailingSlashesGoAndNothingElseChanges) {
  struct Case {
    std::string base;
    std::string url;
  };
  for (const auto& c :
       {Case{"https://api.example.test", "https://api.example.test/v1/sync/batch"},
        Case{"https://api.example.test///", "https://api.example.test/v1/sync/batch"},
        Case{"https://api.example.test/prefix/", "https://api.example.test/prefix/v1/sync/batch"},
        Case{" https://api.example.test/ ", " https://api.example.test/ /v1/sync/batch"},
        Case{"///", "/v1/sync/batch"}}) {
    EXPECT_EQ(client::request_url(c.base, client::kBatchPath), c.url) << c.base;
  }
}

TEST(CloudClientUrl, ConfiguredMeansSomethingBesidesWhiteSpace) {
  EXPECT_FALSE(client::is_configured(""));
  EXPECT_FALSE(client::is_configured(" \t\n"));
  EXPECT_FALSE(client::is_configured("\u00a0\u3000"));
  EXPECT_TRUE(client::is_configured(" x "));
}

TEST(CloudClientStatus, CodeAndStandardPhrase) {
  EXPECT_EQ(client::status_text(404), "404 Not Found");
  EXPECT_EQ(client::status_text(503), "503 Service Unavailable");
  EXPECT_EQ(client::status_text(599), "599 <unknown status code>");
}

class CloudClientTest : public ::testing::Test {
 protected:
  LoopbackServer server_;
};

TEST_F(CloudClientTest, EachOperationSendsItsRequestAndFormsItsError) {
  struct Case {
    std::string method;
    std::string path;
    int status;
    std::string body;
    std::string error;  // empty: success
  };
  const Case cases[] = {
      {"POST", "/v1/sync/batch", 200, "", ""},
      {"POST", "/v1/sync/batch", 503, "busy", "sync HTTP 503 Service Unavailable: busy"},
      {"DELETE", "/v1/devices/withdraw", 204, "", ""},
      {"DELETE", "/v1/devices/withdraw", 599, "odd",
       "withdraw HTTP 599 <unknown status code>: odd"},
      {"PUT", "/v1/founder-reservations", 201, "", ""},
      {"PUT", "/v1/founder-reservations", 500, "", "founder HTTP 500 Internal Server Error: "},
      // Invalid UTF-8 from the server reaches the text as replacement characters.
      {"PUT", "/v1/founder-reservations", 400, "bad \xff",
       "founder HTTP 400 Bad Request: bad \xEF\xBF\xBD"},
      // A long server text is cut, and its line breaks become spaces.
      {"POST", "/v1/sync/batch", 500, "trace:\n" + std::string(4000, 'x'),
       "sync HTTP 500 Internal Server Error: trace: " + std::string(292, 'x') + "\u2026"},
  };
  int next = 0;
  const Case* current = nullptr;
  auto answer = [&](const httplib::Request&, httplib::Response& res) {
    res.status = current->status;
    if (!current->body.empty()) {
      res.set_content(current->body, "text/plain");
    }
  };
  server_.handle("POST", "/v1/sync/batch", answer);
  server_.handle("DELETE", "/v1/devices/withdraw", answer);
  server_.handle("PUT", "/v1/founder-reservations", answer);
  server_.start();
  const std::string base = server_.url() + "/";

  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + std::to_string(c.status));
    current = &c;
    client::Outcome r = c.method == "POST" ? client::post_batch(base, "dev-1", {})
                        : c.method == "DELETE"
                            ? client::delete_withdraw(base, "dev-1")
                            : client::put_founder_reservation(base, "dev-1", "a@b.c");
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    }
    auto seen = server_.requests().at(static_cast<size_t>(next++));
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.path, c.path);
    EXPECT_EQ(seen.header("X-Device-Id"), "dev-1");
    if (c.method == "POST") {
      EXPECT_EQ(seen.body, R"({"features":[]})");
    } else if (c.method == "PUT") {
      EXPECT_EQ(seen.body, R"({"email":"a@b.c"})");
      EXPECT_EQ(seen.header("Content-Type"), "application/json");
    } else {
      EXPECT_EQ(seen.body, "");
    }
  }
}

// A 2xx answer is success however large, long or endless its body: the body is
// never read, so it can neither fail an accepted request nor hold it up.
TEST_F(CloudClientTest, A2xxAnswerIsSuccessWhateverItsBody) {
  const std::string twenty_mb(20'000'000, 'x');
  struct Body {
    const char* name;
    std::function<void(httplib::Response&)> serve;
  };
  const Body bodies[] = {
      {"20 MB announced",
       [&](httplib::Response& res) { res.set_content(twenty_mb, "text/plain"); }},
      {"endless, unannounced",
       [](httplib::Response& res) {
         res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
           const std::string chunk(64 * 1024, 'y');
           return sink.write(chunk.data(), chunk.size());
         });
       }},
  };
  const Body* body = nullptr;
  auto answer = [&](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    body->serve(res);
  };
  server_.handle("POST", "/v1/sync/batch", answer);
  server_.handle("DELETE", "/v1/devices/withdraw", answer);
  server_.handle("PUT", "/v1/founder-reservations", answer);
  server_.start();
  for (const auto& b : bodies) {
    body = &b;
    SCOPED_TRACE(b.name);
    auto uploaded = client::post_batch(server_.url(), "dev-1", {});
    EXPECT_TRUE(uploaded) << uploaded.error();
    auto withdrawn = client::delete_withdraw(server_.url(), "dev-1");
    EXPECT_TRUE(withdrawn) << withdrawn.error();
    auto reserved = client::put_founder_reservation(server_.url(), "dev-1", "a@b.c");
    EXPECT_TRUE(reserved) << reserved.error();
  }
}

// No cloud request follows a redirect: a 3xx is a failure with its status text,
// so a batch is never taken as delivered by the page it was sent on to, and
// neither the body nor the device id goes where the answer points.
TEST_F(CloudClientTest, ARedirectIsAFailureAndIsNeverFollowed) {
  const auto& operations = kOperations;
  struct Redirect {
    int code;
    const char* text;
  };
  const Redirect redirects[] = {{301, "301 Moved Permanently"},
                                {302, "302 Found"},
                                {303, "303 See Other"},
                                {307, "307 Temporary Redirect"},
                                {308, "308 Permanent Redirect"}};
  std::atomic<int> code{0};
  std::atomic<int> target_hits{0};
  auto moved = [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/accepted", code.load());
    res.set_content("moved to /accepted", "text/plain");
  };
  auto accepted = [&](const httplib::Request&, httplib::Response& res) {
    ++target_hits;
    res.status = 200;
  };
  for (const auto& op : operations) {
    server_.handle(op.method, op.path, moved);
  }
  for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
    server_.handle(method, "/accepted", accepted);
  }
  server_.start();

  for (const auto& op : operations) {
    for (const auto& r : redirects) {
      SCOPED_TRACE(op.prefix + " " + r.text);
      code = r.code;
      auto outcome = op.call(server_.url());
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error(), op.prefix + " HTTP " + r.text + ": moved to /accepted");
    }
  }
  EXPECT_EQ(target_hits.load(), 0);
  EXPECT_EQ(server_.requests().size(), 15u);
}

// Under the rule of a shipped build a plain http base URL is refused unsent.
TEST_F(CloudClientTest, HttpsOnlyRuleRefusesAPlainHttpBaseUrl) {
  server_.handle("POST", "/v1/sync/batch",
                 [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  server_.start();
  client::Options https_only;
  https_only.schemes = shell::http::Schemes::kHttpsOnly;
  auto r = client::post_batch(server_.url(), "dev-1", {}, https_only);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "only https URLs are allowed: " + server_.url() + "/v1/sync/batch");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(CloudClientTest, DeviceIdWithControlCharactersIsNeverSent) {
  server_.handle("DELETE", "/v1/devices/withdraw",
                 [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  server_.start();
  for (const std::string& id : std::vector<std::string>{"abc\r\nX-Evil: 1", std::string("a\0b", 3),
                                                        "tab\there", "del\x7f"}) {
    auto r = client::delete_withdraw(server_.url(), id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the device id contains a control character and cannot be sent");
  }
  EXPECT_TRUE(server_.requests().empty());
}

// A refusal whose body is cut off by a reset keeps its status, and says what
// happened to the rest, for each of the three requests.
TEST(CloudClientTransport, AResetRefusalKeepsItsStatus) {
  testsupport::RawPeer server(
      "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 400\r\n\r\nback in a minu",
      testsupport::RawPeer::Then::kReset);
  for (const auto& op : kOperations) {
    SCOPED_TRACE(op.prefix);
    auto outcome = op.call(server.url());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(
        outcome.error(),
        op.prefix + " HTTP 503 Service Unavailable: connection reset while reading the answer");
  }
}

TEST(CloudClientTransport, UnreachableServerGivesTheClientsOwnText) {
  const std::string base = "http://127.0.0.1:" + std::to_string(testsupport::refused_port());
  auto r = client::post_batch(base, "dev-1", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("sync HTTP", 0), std::string::npos);
  EXPECT_FALSE(r.error().empty());
}

}  // namespace

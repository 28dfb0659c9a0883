// CaptureClient: our small client of the analytics service's capture API. Events
// go into a bounded queue and a worker thread of the client posts them one by one
// to "{origin}/capture/" with the project key; the before-send hook runs just before
// each send and may amend or drop the event. Sending never blocks the caller and its
// failures stay inside the client. send_now() posts on the calling thread instead,
// for the last report of a process that is about to end.
//
// Every event leaves with "$geoip_disable": true (the service must not locate the
// user by address) and without the server-side flag.
//
// Threading: capture(), send_now() and the destructor may be called from any
// thread; the hook runs on the worker thread or on the thread of send_now(). The
// destructor aborts a request in flight and joins the worker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell/http.h"

namespace analytics {

using Json = nlohmann::ordered_json;
// Returns the event to send, or none to drop it.
using BeforeSend = std::function<std::optional<Json>(Json event)>;

struct CaptureOptions {
  std::string project_key;  // empty: nothing is ever sent
  std::string ingest_origin;
  BeforeSend before_send;
  std::size_t queue_capacity = 64;
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
  std::chrono::milliseconds total_timeout{std::chrono::seconds(60)};
  // Which URLs may be reached: this build's rule unless a test sets another.
  shell::http::Schemes schemes = shell::http::build_schemes();
};

// An event as the capture API takes it: name, distinct id, properties, timestamp.
Json make_event(std::string name, std::string distinct_id, Json properties);

class CaptureClient {
 public:
  explicit CaptureClient(CaptureOptions options);
  ~CaptureClient();
  CaptureClient(const CaptureClient&) = delete;
  CaptureClient& operator=(const CaptureClient&) = delete;

  // Queues the event; false when the queue is full (the event is dropped).
  bool capture(Json event);
  // Runs the hook and posts at once on this thread, bounded by `total_timeout`.
  // True when the service accepted it.
  bool send_now(Json event, std::chrono::milliseconds total_timeout);

 private:
  void run();
  bool post(Json event, std::chrono::milliseconds total_timeout) const;

  const CaptureOptions options_;
  const std::shared_ptr<shell::http::Abort> abort_ = std::make_shared<shell::http::Abort>();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Json> queue_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace analytics

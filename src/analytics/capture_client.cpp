#include "analytics/capture_client.h"

#include <ctime>

#include "shell/signal_stack.h"

namespace analytics {
namespace {

std::string utc_timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

}  // namespace

Json make_event(std::string name, std::string distinct_id, Json properties) {
  Json event = Json::object();
  event["event"] = std::move(name);
  event["distinct_id"] = std::move(distinct_id);
  event["properties"] = properties.is_object() ? std::move(properties) : Json::object();
  event["timestamp"] = utc_timestamp();
  return event;
}

CaptureClient::CaptureClient(CaptureOptions options) : options_(std::move(options)) {
  worker_ = std::thread([this] {
    (void)shell::use_alternate_signal_stack();
    run();
  });
}

CaptureClient::~CaptureClient() {
  abort_->trigger();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

bool CaptureClient::capture(Json event) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= options_.queue_capacity) {
      return false;
    }
    queue_.push_back(std::move(event));
  }
  wake_.notify_one();
  return true;
}

bool CaptureClient::send_now(Json event, std::chrono::milliseconds total_timeout) {
  return post(std::move(event), total_timeout);
}

void CaptureClient::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) {
      return;
    }
    Json event = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    (void)post(std::move(event), options_.total_timeout);
    lock.lock();
  }
}

bool CaptureClient::post(Json event, std::chrono::milliseconds total_timeout) const {
  if (options_.project_key.empty() || !event.is_object()) {
    return false;
  }
  if (!event["properties"].is_object()) {
    event["properties"] = Json::object();
  }
  event["properties"]["$geoip_disable"] = true;
  if (options_.before_send) {
    auto kept = options_.before_send(std::move(event));
    if (!kept) {
      return false;
    }
    event = std::move(*kept);
  }
  Json body = Json::object();
  body["api_key"] = options_.project_key;
  for (auto& [key, value] : event.items()) {
    body[key] = value;
  }

  shell::http::Request request;
  request.method = "POST";
  std::string origin = options_.ingest_origin;
  while (!origin.empty() && origin.back() == '/') {
    origin.pop_back();
  }
  request.url = origin + "/capture/";
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  request.connect_timeout = std::min(options_.connect_timeout, total_timeout);
  request.total_timeout = total_timeout;
  request.schemes = options_.schemes;
  request.abort = abort_;
  auto response = shell::http::perform(request);
  return response && response->success();
}

}  // namespace analytics

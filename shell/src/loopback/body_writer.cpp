#include "loopback/body_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <thread>

#include <boost/asio.hpp>

#include "core/log.h"
#include "shell/signal_stack.h"

namespace shell::loopback {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// One answer on its way, with what it is written from.
struct Job {
  Job(net::io_context& io, tcp::socket s, std::string h, HttpResponse r, BodyWriter::Done d)
      : socket(std::move(s)),
        timer(io),
        head(std::move(h)),
        response(std::move(r)),
        done(std::move(d)) {}

  tcp::socket socket;
  net::steady_timer timer;
  std::string head;
  HttpResponse response;
  BodyWriter::Done done;
};

void run(const std::shared_ptr<Job>& job, std::chrono::seconds window) {
  job->timer.expires_after(window);
  job->timer.async_wait([job](const boost::system::error_code& ec) {
    if (!ec) {
      boost::system::error_code ignored;
      job->socket.close(ignored);  // the client took too long: the write fails
    }
  });
  const std::string_view payload = job->response.payload();
  const std::array<net::const_buffer, 2> bytes{net::buffer(job->head),
                                               net::buffer(payload.data(), payload.size())};
  net::async_write(job->socket, bytes, [job](const boost::system::error_code& ec, std::size_t) {
    job->timer.cancel();
    boost::system::error_code ignored;
    job->socket.close(ignored);
    job->done(!ec);
  });
}

}  // namespace

struct BodyWriter::Impl {
  net::io_context io{1};
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
  std::thread thread;
};

BodyWriter::BodyWriter() : impl_(std::make_unique<Impl>()) {}

BodyWriter::~BodyWriter() {
  stop();
}

void BodyWriter::start() {
  if (impl_->thread.joinable()) {
    return;
  }
  impl_->work.emplace(impl_->io.get_executor());
  impl_->thread = std::thread([this] {
    (void)use_alternate_signal_stack();
    while (true) {
      try {
        impl_->io.run();
        return;
      } catch (const std::exception& e) {
        detail::log().error("loopback body writer: {}", e.what());
      }
    }
  });
}

void BodyWriter::stop() {
  if (!impl_->thread.joinable()) {
    return;
  }
  impl_->work.reset();
  impl_->io.stop();
  impl_->thread.join();
}

bool BodyWriter::write(int fd, std::string&& head, HttpResponse&& response,
                       std::chrono::seconds window, Done done) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    return false;
  }
  tcp::socket socket(impl_->io);
  boost::system::error_code ec;
  socket.assign(tcp::v4(), copy, ec);
  if (ec) {
    ::close(copy);
    return false;
  }
  auto job = std::make_shared<Job>(impl_->io, std::move(socket), std::move(head),
                                   std::move(response), std::move(done));
  net::post(impl_->io, [job, window] { run(job, window); });
  return true;
}

}  // namespace shell::loopback

/*
 * Runs a blocking HTTP server on a loopback port, with one thread that accepts and one more for
 * each connection, and provides the gate that lets a test hold a request midway. The constructor
 * listens before it returns, so the port is usable at once. The destructor joins every connection
 * thread, so a request held at a gate must be let go first or destruction waits for it.
 */
#include "fakes/fake_http.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cctype>
#include <chrono>

namespace orv::fake {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// The handler runs on several connection threads at once and must do its own locking; mu guards
// only the thread list.
struct HttpServer::Impl {
  Handler handler;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::atomic<bool> stopping{false};
  std::thread acceptThread;
  std::mutex mu;
  std::vector<std::thread> connections;

  void serve(tcp::socket sock) {
    beast::error_code ec;
    beast::flat_buffer buf;
    http::request<http::string_body> req;
    http::read(sock, buf, req, ec);
    if (ec) return;
    Request r;
    r.method = std::string(req.method_string());
    std::string target(req.target());
    const std::string raw = target.substr(0, target.find('?'));
    r.path = decodePath(raw);
    // Splits before decoding, so an encoded slash stays inside its part: "/a%2Fb/c" gives "a/b"
    // and "c". A trailing slash adds an empty part: "/api/" gives "api" and "".
    for (std::size_t at = 1; at <= raw.size();) {
      std::size_t end = raw.find('/', at);
      if (end == std::string::npos) end = raw.size();
      r.segments.push_back(decodePath(raw.substr(at, end - at)));
      at = end + 1;
    }
    r.body = req.body();
    for (const auto& f : req) {
      std::string name(f.name_string());
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      r.headers[name] = std::string(f.value());
    }
    Reply out = handler(r);
    http::response<http::string_body> res{static_cast<http::status>(out.status), req.version()};
    res.set(http::field::content_type, out.contentType);
    if (!out.location.empty()) res.set(http::field::location, out.location);
    res.keep_alive(false);
    res.body() = out.body;
    // Sets the content length from the body, so it has to follow the body's assignment.
    res.prepare_payload();
    http::write(sock, res, ec);
    sock.shutdown(tcp::socket::shutdown_both, ec);
  }

  void acceptLoop() {
    for (;;) {
      beast::error_code ec;
      tcp::socket sock(io);
      acceptor.accept(sock, ec);
      // Tested before ec because the destructor's wake-up connection is accepted without an error.
      if (stopping) return;
      if (ec) continue;
      std::lock_guard lock(mu);
      connections.emplace_back([this, s = std::move(sock)]() mutable { serve(std::move(s)); });
    }
  }
};

HttpServer::HttpServer(Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  // Port 0 lets the system pick a free port, which is read back after binding.
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  impl_->acceptThread = std::thread([this] { impl_->acceptLoop(); });
}

HttpServer::~HttpServer() {
  // Set before the wake-up connection; otherwise the loop could go back to a blocking accept and
  // the join would never end.
  impl_->stopping = true;
  {  // wakes the blocking accept
    beast::error_code ec;
    tcp::socket poke(impl_->io);
    poke.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)), ec);
  }
  impl_->acceptThread.join();
  std::vector<std::thread> conns;
  {
    std::lock_guard lock(impl_->mu);
    conns.swap(impl_->connections);
  }
  for (auto& t : conns) t.join();
}

void Gate::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
}

void Gate::open() {
  {
    std::lock_guard lock(mu_);
    closed_ = false;
  }
  cv_.notify_all();
}

void Gate::pass() {
  std::unique_lock lock(mu_);
  if (!closed_) return;
  ++held_;
  // Wakes waitForHeld, which shares this condition variable with the requests waiting for open.
  cv_.notify_all();
  cv_.wait(lock, [&] { return !closed_; });
  --held_;
}

bool Gate::waitForHeld(int seconds) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, std::chrono::seconds(seconds), [&] { return held_ > 0; });
}

std::string deadAddress() {
  int port = 0;
  {
    HttpServer s([](const Request&) { return Reply{}; });
    port = s.port();
  }
  return "http://127.0.0.1:" + std::to_string(port);
}

std::string decodePath(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape needs two hex digits after it, otherwise the percent sign is copied as it is:
    // "%41%zz" becomes "A%zz". The check also keeps stoi from throwing.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace orv::fake

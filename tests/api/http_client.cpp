#include "api/http_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include <sys/socket.h>
#include <sys/time.h>

namespace orv::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct Connection::Impl {
  asio::io_context ioc;
  tcp::socket sock{ioc};
  beast::flat_buffer buf;
};

Connection::Connection(int port) : impl_(std::make_unique<Impl>()), port_(port) {
  impl_->sock.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  impl_->sock.set_option(tcp::no_delay(true));
  // A server that never answers fails the test instead of hanging it.
  timeval limit{60, 0};
  ::setsockopt(impl_->sock.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

Connection::~Connection() = default;

Answer Connection::request(const std::string& method, const std::string& target, const std::string& body,
                           const Headers& headers) {
  http::request<http::string_body> req;
  req.method_string(method);
  req.target(target);
  req.version(11);
  bool hasHost = false;
  for (const auto& [k, v] : headers) {
    req.insert(k, v);
    if (beast::iequals(k, "host")) hasHost = true;
  }
  if (!hasHost) req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
  if (!body.empty() || method == "POST") {
    req.body() = body;
    req.prepare_payload();
  }
  beast::error_code ec;
  http::write(impl_->sock, req, ec);
  if (ec) return {};
  return readAnswer(method == "HEAD");
}

void Connection::sendRaw(const std::string& bytes) {
  beast::error_code ec;
  asio::write(impl_->sock, asio::buffer(bytes), ec);
}

Answer Connection::readAnswer(bool head) {
  http::response_parser<http::string_body> p;
  p.body_limit(boost::none);
  p.skip(head);
  beast::error_code ec;
  // With a receive limit set, Linux interrupts the read when a child process
  // ends (SIGCHLD); the parser keeps its place, so reading simply goes on.
  do {
    http::read(impl_->sock, impl_->buf, p, ec);
  } while (ec == asio::error::interrupted);
  if (ec) return {};
  Answer a;
  auto& res = p.get();
  a.status = res.result_int();
  for (const auto& f : res) {
    std::string name(f.name_string());
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    a.headers.emplace(name, std::string(f.value()));
  }
  a.body = std::move(res.body());
  return a;
}

bool Connection::closedByServer(int seconds) {
  impl_->sock.non_blocking(true);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  char c;
  while (std::chrono::steady_clock::now() < until) {
    beast::error_code ec;
    impl_->sock.read_some(asio::buffer(&c, 1), ec);
    if (ec == asio::error::would_block) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    impl_->sock.non_blocking(false);
    return static_cast<bool>(ec);  // end of stream or a reset
  }
  impl_->sock.non_blocking(false);
  return false;
}

Answer request(int port, const std::string& method, const std::string& target, const std::string& body,
               const Headers& headers) {
  Connection c(port);
  return c.request(method, target, body, headers);
}

}  // namespace orv::test

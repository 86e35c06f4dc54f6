/*
 * Speaks HTTP/1.1 over one blocking loopback socket. request() writes a message and then calls
 * readAnswer(), which parses through ReadBefore, so that all reads of one answer share a single
 * deadline. Tests with malformed input pair sendRaw() with readAnswer() themselves. A failed
 * connect throws, while a failed write in request() or a failed, late or malformed read gives an
 * Answer with status 0.
 */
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

#include <cerrno>

#include <poll.h>

namespace orv::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct Connection::Impl {
  asio::io_context ioc;
  tcp::socket sock{ioc};
  // Bytes read past the end of one answer wait here for the next readAnswer(), so the buffer must
  // live as long as the connection.
  beast::flat_buffer buf;
  // A server that never answers fails the test instead of hanging it.
  std::chrono::seconds readLimit{60};
};

namespace {

// The socket as a stream whose reads give up at a deadline.
class ReadBefore {
 public:
  ReadBefore(tcp::socket& sock, std::chrono::steady_clock::time_point until) : sock_(sock), until_(until) {}

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, beast::error_code& ec) {
    for (;;) {
      // Computed anew in each round, so a poll cut short by a signal goes on with only the time
      // that is left.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until_ - std::chrono::steady_clock::now());
      pollfd p{sock_.native_handle(), POLLIN, 0};
      // A negative timeout would make poll wait forever, hence the floor of 0: past the deadline
      // it still picks up bytes already there.
      const int ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
      if (ready > 0) return sock_.read_some(buffers, ec);
      if (ready == 0) {
        ec = asio::error::timed_out;
        return 0;
      }
      if (errno != EINTR) {
        ec = beast::error_code(errno, boost::system::system_category());
        return 0;
      }
    }
  }
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    beast::error_code ec;
    const std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  tcp::socket& sock_;
  std::chrono::steady_clock::time_point until_;
};

}  // namespace

Connection::Connection(int port) : impl_(std::make_unique<Impl>()), port_(port) {
  impl_->sock.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  impl_->sock.set_option(tcp::no_delay(true));
}

Connection::Connection(int port, const std::string& fromAddress) : impl_(std::make_unique<Impl>()), port_(port) {
  impl_->sock.open(tcp::v4());
  // Port 0 lets the system pick the source port. The bind has to come before connect, which would
  // otherwise choose the source address itself.
  impl_->sock.bind(tcp::endpoint(asio::ip::make_address(fromAddress), 0));
  impl_->sock.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  impl_->sock.set_option(tcp::no_delay(true));
}

void Connection::setReadLimit(int seconds) { impl_->readLimit = std::chrono::seconds(seconds); }

// Defined here because destroying impl_ needs the complete Impl.
Connection::~Connection() = default;

Answer Connection::request(const std::string& method, const std::string& target, const std::string& body,
                           const Headers& headers) {
  http::request<http::string_body> req;
  req.method_string(method);
  req.target(target);
  req.version(11);
  bool hasHost = false;
  for (const auto& [k, v] : headers) {
    // insert keeps repeated names as separate fields, where set would replace the earlier one.
    req.insert(k, v);
    if (beast::iequals(k, "host")) hasHost = true;
  }
  if (!hasHost) req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
  // A POST with an empty body still gets "Content-Length: 0".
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
  // An answer to HEAD may state a Content-Length without sending a body; unless told to skip it,
  // the parser would wait for those bytes until the deadline.
  p.skip(head);
  beast::error_code ec;
  ReadBefore stream(impl_->sock, std::chrono::steady_clock::now() + impl_->readLimit);
  http::read(stream, impl_->buf, p, ec);
  if (ec) return {};
  Answer a;
  auto& res = p.get();
  a.status = res.result_int();
  for (const auto& f : res) {
    std::string name(f.name_string());
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    // emplace keeps the first value when a name comes twice.
    a.headers.emplace(name, std::string(f.value()));
  }
  a.body = std::move(res.body());
  return a;
}

// Tries a one-byte read every 20 ms. A byte that arrives means "not closed" and is lost to
// readAnswer(), so read the expected answer first. Blocking mode is restored before returning, or
// later writes could fail with would_block.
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

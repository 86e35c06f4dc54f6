// Web actions against a small local HTTP server.
#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <chrono>
#include <mutex>
#include <thread>

#include "actions/web.hpp"
#include "actions_fake.hpp"

namespace orv::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

// What the server received for one request.
struct Seen {
  // The target is the path together with its query, exactly as it stood in the request line.
  std::string method, target, body;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  std::string header(const std::string& name) const {
    for (const auto& [n, v] : headers)
      if (n == name) return v;
    return "<none>";
  }
};

// One thread accepts connections and hands each to a thread of its own, so a slow answer does not
// block the next request. The serving threads add to a shared list that tests read through seen().
class TestServer {
 public:
  // Port 0 lets the system pick a free port, which is then read back for the tests. The thread
  // starts in the body, when every member it uses has been built.
  TestServer() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    port = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { acceptLoop(); });
  }
  ~TestServer() {
    // Set before the connection below, so the accept loop finds it true when it wakes. The other
    // way round, the loop could take the connection as a request and block in accept again.
    stop_ = true;
    try {
      tcp::socket s(io_);
      s.connect({asio::ip::make_address("127.0.0.1"), port});  // wakes the accept
    } catch (...) {
    }
    // After this join nothing adds to servers_. Its threads are then joined as the member is
    // destroyed, before io_ goes, so a /slow answer still in progress delays the destructor.
    thread_.join();
  }
  // Returns a copy made under the lock, so the caller can read it while further requests arrive.
  std::vector<Seen> seen() {
    std::lock_guard lock(state_->mu);
    return state_->seen;
  }
  std::string hostPort() const { return "127.0.0.1:" + std::to_string(port); }
  unsigned short port;

 private:
  struct State {
    std::mutex mu;
    std::vector<Seen> seen;
  };

  void acceptLoop() {
    for (;;) {
      // Held by a shared pointer because the serving thread outlives this turn of the loop.
      auto sock = std::make_shared<tcp::socket>(io_);
      boost::system::error_code ec;
      acceptor_.accept(*sock, ec);
      // Checked before the error, so the loop ends however the last accept came out.
      if (stop_) return;
      if (ec) continue;
      servers_.emplace_back([sock, state = state_] { serve(*sock, *state); });
    }
  }

  // Serves one request per connection and chooses the answer by path. A connection that closes
  // without a readable request leaves no entry.
  static void serve(tcp::socket& sock, State& state) {
    boost::system::error_code ec;
    boost::beast::flat_buffer buf;
    http::request<http::string_body> req;
    http::read(sock, buf, req, ec);
    if (ec) return;
    Seen s{std::string(req.method_string()), std::string(req.target()), req.body(), {}};
    for (const auto& f : req) s.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    {
      std::lock_guard lock(state.mu);
      // Recorded before anything is answered, so a test that has its answer also finds the request
      // in seen().
      state.seen.push_back(s);
    }
    if (s.target == "/partial" || s.target == "/partial404") {  // a body that breaks off
      const std::string status = s.target == "/partial" ? "200 OK" : "404 Not Found";
      // Promises 100 bytes, sends 5 and closes, so the client sees the body end early.
      asio::write(sock, asio::buffer("HTTP/1.1 " + status + "\r\nContent-Length: 100\r\n\r\nhello"), ec);
      sock.shutdown(tcp::socket::shutdown_both, ec);
      return;
    }
    http::response<http::string_body> res{http::status::ok, 11};
    res.body() = "answer";
    if (s.target == "/missing") {
      res.result(http::status::not_found);
      res.body() = "nope";
    } else if (s.target == "/moved") {
      res.result(http::status::found);
      res.set(http::field::location, "/landed");
      res.body() = "";
    } else if (s.target == "/big") {
      // 3 MiB, well over the 1 MiB the client is expected to keep.
      res.body() = std::string(3 << 20, 'x');
    } else if (s.target == "/slow") {
      std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    res.keep_alive(false);
    // Sets the length from the body, so it has to come after the body's last change.
    res.prepare_payload();
    http::write(sock, res, ec);
    sock.shutdown(tcp::socket::shutdown_both, ec);
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  // Atomic because the destructor's thread writes it while the accepting thread reads it.
  std::atomic<bool> stop_{false};
  std::vector<std::jthread> servers_;  // one per connection, touched only by the accepting thread
  std::thread thread_;
};

// The member http hides the namespace alias of the same name inside the tests. It is declared
// after server, so the client is destroyed first.
class Web : public ::testing::Test {
 protected:
  TestServer server;
  HttpClient http;
  std::string url(const std::string& path) { return "http://" + server.hostPort() + path; }
};

// These are refused from the text alone, each with its own sentence. A method is put in capitals
// before it is looked up, so "options" is reported as OPTIONS.
TEST_F(Web, AddressAndMethodSentences) {
  struct Case {
    std::string method, url;
    std::string err;
  } cases[] = {
      {"", "  ", "no web address"},
      {"", "ftp://files.test/a", "that web address is not valid: ftp://files.test/a"},
      {"", "http://", "that web address is not valid: http://"},
      {"", "http://exa mple.test/", "that web address is not valid: http://exa mple.test/"},
      {"HEAD", "example.test", "unknown method HEAD"},
      {"options", "example.test", "unknown method OPTIONS"},
  };
  for (const auto& c : cases) EXPECT_EQ(callWeb(http, c.method, c.url, "", "").outcome.error(), c.err) << c.url;
  EXPECT_TRUE(server.seen().empty());
}

// An empty method becomes GET without a body and POST with one. The type follows the body: JSON,
// even after leading spaces, or else plain text. A content-type header given by the user replaces
// that choice, and no body means no type. The body itself is sent unchanged, spaces included.
TEST_F(Web, MethodsAndContentTypes) {
  struct Case {
    std::string method, body, hdr;
    std::string wantMethod, wantType;
  } cases[] = {
      {"", "", "", "GET", "<none>"},
      {"", "{\"a\":1}", "", "POST", "application/json"},
      {"put", "  [1,2]", "", "PUT", "application/json"},
      {"", "lights on", "", "POST", "text/plain; charset=utf-8"},
      {"patch ", "x", "content-type: text/csv", "PATCH", "text/csv"},
      {" delete", "", "", "DELETE", "<none>"},
      {"GET", "body on a get", "", "GET", "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    auto r = callWeb(http, c.method, server.hostPort() + "/echo", c.body, c.hdr);  // no scheme: http is assumed
    EXPECT_TRUE(r.outcome) << r.outcome.error();
    EXPECT_EQ(r.body, "answer");
    auto seen = server.seen().back();
    EXPECT_EQ(seen.method, c.wantMethod) << c.method;
    EXPECT_EQ(seen.body, c.body);
    EXPECT_EQ(seen.header("Content-Type"), c.wantType) << c.method << " " << c.body;
  }
}

// Names that differ only in case are one header, and the later line wins. Lines without a colon or
// without a name are skipped. The split is at the first colon, so "Bearer t:k" keeps its own.
TEST_F(Web, HeaderLines) {
  auto r = callWeb(http, "", url("/echo"), "",
                   "x-my-header: one\r\nX-MY-HEADER:  two \nno colon here\n: no name\n\nauthorization:Bearer t:k\r\n");
  ASSERT_TRUE(r.outcome) << r.outcome.error();
  auto seen = server.seen().back();
  EXPECT_EQ(seen.header("X-My-Header"), "two");
  EXPECT_EQ(seen.header("Authorization"), "Bearer t:k");
  // Looks through all headers, because header() stops at the first match and would miss an earlier
  // value sent as well.
  for (const auto& [name, value] : seen.headers) {
    EXPECT_NE(name, "x-my-header");
    EXPECT_NE(value, "one");
    EXPECT_EQ(name.find("no"), std::string::npos);
  }
  // A line that would split the request is refused rather than sent.
  EXPECT_EQ(callWeb(http, "", url("/echo"), "", "X-A: b\rInjected: c").outcome.error(), "that header line is not valid: X-A");
}

TEST_F(Web, AnswersAndFailures) {
  // A status outside success is a failure, but the body is still handed back so the user can see
  // what the server said.
  auto missing = callWeb(http, "GET", url("/missing"), "", "");
  EXPECT_EQ(missing.outcome.error(), server.hostPort() + " answered 404 Not Found");
  EXPECT_EQ(missing.body, "nope");

  // The space becomes %20 and the check mark its three UTF-8 bytes, %E2%9C%93. The ? and = keep
  // their meaning.
  auto typed = callWeb(http, "", server.hostPort() + "/say?text=hello world ✓", "", "");
  EXPECT_TRUE(typed.outcome) << typed.outcome.error();
  EXPECT_EQ(server.seen().back().target, "/say?text=hello%20world%20%E2%9C%93");

  auto moved = callWeb(http, "GET", url("/moved"), "", "");
  EXPECT_TRUE(moved.outcome) << moved.outcome.error();
  EXPECT_EQ(server.seen().back().target, "/landed");

  // A body that breaks off is not a failure in itself: the status decides, and the bytes that
  // arrived are kept.
  auto partial = callWeb(http, "GET", url("/partial"), "", "");
  EXPECT_TRUE(partial.outcome) << partial.outcome.error();
  EXPECT_EQ(partial.body, "hello");
  auto partial404 = callWeb(http, "GET", url("/partial404"), "", "");
  EXPECT_EQ(partial404.outcome.error(), server.hostPort() + " answered 404 Not Found");
  EXPECT_EQ(partial404.body, "hello");

  auto big = callWeb(http, "GET", url("/big"), "", "");  // only the first MiB is read
  EXPECT_TRUE(big.outcome) << big.outcome.error();
  EXPECT_EQ(big.body, std::string(1 << 20, 'x'));

  auto start = std::chrono::steady_clock::now();
  auto slow = callWeb(http, "GET", url("/slow"), "", "", std::chrono::milliseconds(400));
  EXPECT_EQ(slow.outcome.error(), "could not reach " + server.hostPort() + ": check the address and that it is on");
  // The server answers after 3 seconds, so finishing sooner shows that the 400 ms limit ended the
  // call.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
}

// The port refused (Orvane's own) is never connected to on this computer, so
// not a byte reaches what listens there; other ports here are reached as before.
TEST_F(Web, TheRefusedPortIsNeverConnectedTo) {
  http.refuseOwnPort(server.port);
  const std::string port = std::to_string(server.port);
  // Three ways to write this computer's own address, by number, by name and in IPv6 form. All must
  // be refused, not just the one the server listens on.
  for (const std::string& address : {"127.0.0.1:" + port, "localhost:" + port, "http://[::1]:" + port + "/x"}) {
    EXPECT_EQ(callWeb(http, "POST", address, "{}", "").outcome.error(), "web keys cannot call Orvane itself") << address;
  }
  EXPECT_TRUE(server.seen().empty());

  TestServer other;
  EXPECT_TRUE(callWeb(http, "GET", other.hostPort() + "/echo", "", "").outcome);
  EXPECT_EQ(other.seen().size(), 1u);
  // Zero lifts the refusal. The count of 1 below then also shows that the refused calls left
  // nothing behind.
  http.refuseOwnPort(0);
  EXPECT_TRUE(callWeb(http, "GET", url("/echo"), "", "").outcome);
  EXPECT_EQ(server.seen().size(), 1u);
}

TEST_F(Web, UnreachableHost) {
  unsigned short closed;
  {
    // Takes a free port from the system and gives it up at the end of the block, so nothing
    // listens there when the call is made.
    asio::io_context io;
    tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
    closed = a.local_endpoint().port();
  }
  const std::string host = "127.0.0.1:" + std::to_string(closed);
  EXPECT_EQ(callWeb(http, "", host, "", "").outcome.error(), "could not reach " + host + ": check the address and that it is on");
}

}  // namespace orv::test

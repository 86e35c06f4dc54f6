// The server's front on bytes alone: a connection's requests give the same
// answers whether their bytes come at once or a few at a time, and each wait
// names the deadline it runs under.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "server/front.hpp"

namespace orv {
namespace {

// Runs guards and handlers at once, on the calling thread.
class CallingThread final : public HandlerThreads {
 public:
  std::optional<Reply> run(const std::function<std::optional<Reply>()>& work) override { return work(); }
  void failed(const std::string& what) override { failures.push_back(what); }
  std::vector<std::string> failures;
};

Routes testRoutes() {
  Routes r([](const Request& req) { return textReply(200, "page " + req.path); }, [](const Request&) { return false; });
  r.add({"/echo", Guard::open, Method::any, 64, [](const Request& req) {
           return textReply(200, req.bodyTooLong ? "too long" : "echo " + req.body);
         }});
  r.add({"/guarded", Guard::paired, Method::any, kDefaultBodyLimit, [](const Request&) { return okReply(); }});
  r.add({"/broken", Guard::open, Method::any, kDefaultBodyLimit,
         [](const Request&) -> Reply { throw std::runtime_error("broken"); }});
  return r;
}

struct Conversation {
  std::vector<std::pair<int, std::string>> answers;  // status and body of each answer, in order
  std::vector<Wait> waits;                            // each wait for more bytes
  bool closed = false;
};

// Feeds the pieces to a new front one after the other, as a connection would.
Conversation converse(const Routes& routes, const std::vector<std::string>& pieces) {
  CallingThread threads;
  RequestFront front(routes, threads, Request{});
  Conversation c;
  std::string pending;
  auto next = pieces.begin();
  for (;;) {
    std::string_view view(pending);
    FrontStep step = front.advance(view);
    pending.erase(0, pending.size() - view.size());
    if (step.read) {
      c.waits.push_back(step.wait);
      if (next == pieces.end()) return c;
      pending += *next++;
      continue;
    }
    c.answers.emplace_back(step.reply.status, step.reply.body);
    if (step.close) {
      c.closed = true;
      return c;
    }
  }
}

std::vector<std::string> cut(const std::string& bytes, std::size_t piece) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < bytes.size(); at += piece) pieces.push_back(bytes.substr(at, piece));
  return pieces;
}

TEST(ServerFront, TheSameAnswersWholeOrAFewBytesAtATime) {
  const Routes routes = testRoutes();
  const std::string bytes =
      "GET /a HTTP/1.1\r\nHost: x\r\n\r\n"
      "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"
      "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x=1\r\nde\r\n0\r\nT: y\r\n\r\n"
      "GET /broken HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /b HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  const std::vector<std::pair<int, std::string>> expected = {
      {200, "page /a\n"},
      {200, "echo hello\n"},
      {200, "echo abcde\n"},
      {500, "{\"error\":\"Something went wrong inside Orvane.\"}\n"},
      {200, "page /b\n"},
  };
  for (std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(64), bytes.size()}) {
    SCOPED_TRACE(piece);
    const Conversation c = converse(routes, cut(bytes, piece));
    EXPECT_EQ(c.answers, expected);
    EXPECT_TRUE(c.closed);
  }
}

TEST(ServerFront, EachWaitNamesItsDeadline) {
  const Routes routes = testRoutes();
  const Conversation c = converse(routes, {"POST /echo HTTP/1.1\r\nHost: x\r\n", "Content-Length: 4\r\n\r\n", "ab", "cd",
                                           "GET /a HTTP/1.1\r\nHost: x\r\n\r\n"});
  const std::vector<Wait> expected = {Wait::firstRequest, Wait::header, Wait::body, Wait::body, Wait::nextRequest,
                                      Wait::nextRequest};
  EXPECT_EQ(c.waits, expected);
  ASSERT_EQ(c.answers.size(), 2u);
  EXPECT_EQ(c.answers[0].second, "echo abcd\n");
  EXPECT_FALSE(c.closed);
}

// Refused requests close their connection; their bodies are never handed on.
TEST(ServerFront, RefusalsCloseTheConnection) {
  const Routes routes = testRoutes();
  struct Case {
    std::string bytes;
    int status;
  };
  const Case cases[] = {
      {"POST /guarded HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", 401},
      {"POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 65\r\n\r\n", 200},  // "too long", unread
      {"POST /nothing HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", 200},
      {"GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nX: " + std::string(kHeaderLimit, 'a') + "\r\n\r\n", 431},
      {"NOT HTTP\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 40));
    const Conversation talk = converse(routes, {c.bytes});
    ASSERT_EQ(talk.answers.size(), 1u);
    EXPECT_EQ(talk.answers[0].first, c.status);
    EXPECT_TRUE(talk.closed);
  }
  EXPECT_EQ(converse(routes, {cases[1].bytes}).answers[0].second, "too long\n");
}

}  // namespace
}  // namespace orv

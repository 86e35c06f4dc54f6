// The server's front on bytes alone: a connection's requests give the same
// answers whether their bytes come at once or a few at a time, and each wait
// names the deadline it runs under.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "server/front.hpp"
#include "server/guards.hpp"

namespace orv {
namespace {

Routes testRoutes() {
  Routes r([](const Request& req) { return textReply(200, "page " + req.path); }, [](const Request&) { return false; });
  r.add({"/where", Guard::open, Method::any, kDefaultBodyLimit, [](const Request& req) {
           return textReply(200, std::string(req.host()) + " " + req.path + "?" + req.query +
                                     (isLocal(req) ? " here" : " away"));
         }});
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

// Feeds the pieces to a new front one after the other, as a connection
// would, answering each ready request the way the blocking pool does.
Conversation converse(const Routes& routes, const std::vector<std::string>& pieces, const Request& peer = {}) {
  RequestFront front(routes, peer);
  Conversation c;
  std::string pending;
  auto next = pieces.begin();
  for (;;) {
    std::string_view view(pending);
    FrontStep step = front.advance(view);
    pending.erase(0, pending.size() - view.size());
    if (const auto* more = std::get_if<ReadMore>(&step)) {
      c.waits.push_back(more->wait);
      if (next == pieces.end()) return c;
      pending += *next++;
    } else if (const auto* ready = std::get_if<Ready>(&step)) {
      front.decided(answerRequest(routes, *ready).verdict);
    } else if (const auto* answer = std::get_if<SendAnswer>(&step)) {
      c.answers.emplace_back(answer->reply.status, answer->reply.body);
      if (answer->after != After::keepOpen) {
        c.closed = true;
        return c;
      }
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

// A client may send an empty line before a request line, and after a request.
TEST(ServerFront, EmptyLinesBeforeARequestArePassedOver) {
  const Routes routes = testRoutes();
  const std::string bytes = "\r\nGET /a HTTP/1.1\r\nHost: x\r\n\r\n\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::vector<std::pair<int, std::string>> expected = {{200, "page /a\n"}, {200, "page /b\n"}};
  for (std::size_t piece : {std::size_t(1), std::size_t(3), bytes.size()}) {
    SCOPED_TRACE(piece);
    const Conversation c = converse(routes, cut(bytes, piece));
    EXPECT_EQ(c.answers, expected);
    EXPECT_FALSE(c.closed);
  }
  // Once a line has come, a request has begun: its header deadline runs.
  EXPECT_EQ(converse(routes, {"\r\n"}).waits, (std::vector<Wait>{Wait::firstRequest, Wait::header}));
  // Endless empty lines are no request.
  std::string lines;
  while (lines.size() <= kHeaderLimit) lines += "\r\n";
  const Conversation endless = converse(routes, cut(lines, 4096));
  ASSERT_EQ(endless.answers.size(), 1u);
  EXPECT_EQ(endless.answers[0].first, 400);
}

// An absolute target is served as its path when it is an http address with a
// host, which then names the request's host; any other form gets 400.
TEST(ServerFront, AbsoluteTargetsMustBeHttpAddresses) {
  const Routes routes = testRoutes();
  struct Case {
    std::string target;
    int status;
    std::string answer;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8851/where?k=1", 200, "127.0.0.1:8851 /where?k=1 here\n"},
      {"HTTP://localhost/where", 200, "localhost /where? here\n"},
      {"http://192.168.1.20:8851/where", 200, "192.168.1.20:8851 /where? away\n"},
      {"http://x", 200, "page /\n"},
      {"ftp://127.0.0.1/where", 400, ""},
      {"https://127.0.0.1/where", 400, ""},
      {"http:/where", 400, ""},
      {"http:///where", 400, ""},
      {"http://me@127.0.0.1/where", 400, ""},
      {"http://192.168.1.20:885:8851/where", 400, ""},
      {"127.0.0.1:8851", 400, ""},
      {"*", 400, ""},
  };
  Request peer;
  peer.peerLoopback = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // The Host field names this computer; the target's host counts instead.
    const Conversation talk = converse(routes, {"GET " + c.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"}, peer);
    ASSERT_EQ(talk.answers.size(), 1u);
    EXPECT_EQ(talk.answers[0].first, c.status);
    if (c.status == 200) {
      EXPECT_EQ(talk.answers[0].second, c.answer);
    }
    EXPECT_EQ(talk.closed, c.status != 200);
  }
}

}  // namespace
}  // namespace orv

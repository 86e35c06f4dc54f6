// Requests at fault: each is answered 400, 431 or 501 and its connection
// closes; none ends the server, and no body that no route takes is read.
#include <string>

#include "api/api_fixture.hpp"

namespace orv::test {
namespace {

class ServerFaultTest : public ApiTest {
 protected:
  // An open route with no stated limit: strangers may still only send a small body.
  void addRoutes(Routes& r) override {
    r.add({"/test/open", Guard::open, Method::any, kDefaultBodyLimit, [](const Request& req) {
             return jsonReply(200, JsonObject{{"tooLong", req.bodyTooLong}, {"size", req.body.size()}});
           }});
  }

  // Sends the bytes on a fresh connection: the answer's status, and whether
  // the server closed the connection after it.
  std::pair<int, bool> refusal(const std::string& bytes) {
    Connection c(port);
    c.setReadLimit(10);
    c.sendRaw(bytes);
    const int status = c.readAnswer().status;
    return {status, c.closedByServer(10)};
  }

  void expectStillServing() {
    Answer a = local("GET", "/");
    EXPECT_EQ(a.status, 200) << "the server no longer answers";
  }
};

const std::string kLocalHost = "Host: 127.0.0.1\r\n";

std::string chunkedPair(const std::string& trailer) {
  return "POST /api/pair HTTP/1.1\r\n" + kLocalHost + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n" + trailer +
         "\r\n";
}

TEST_F(ServerFaultTest, HeadersAndTrailersPastTheLimitAreRefusedAndTheServerGoesOn) {
  const std::string big(65534, 'a');
  std::string manyFields;
  for (int i = 0; i < 2000; ++i) manyFields += "X-N" + std::to_string(i) + ": " + std::string(100, 'b') + "\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  };
  const Case cases[] = {
      {"a field value of 65 534 bytes", "GET / HTTP/1.1\r\n" + kLocalHost + "X-A: " + big + "\r\n\r\n", 431},
      {"a field name of 65 534 bytes", "GET / HTTP/1.1\r\n" + kLocalHost + big + ": x\r\n\r\n", 431},
      {"a field value of 65 534 bytes to a route", "GET /api/deck HTTP/1.1\r\n" + kLocalHost + "X-A: " + big + "\r\n\r\n",
       431},
      {"200 kB of small fields", "GET / HTTP/1.1\r\n" + kLocalHost + manyFields + "\r\n", 431},
      {"a target of 65 534 bytes", "GET /" + big + " HTTP/1.1\r\n" + kLocalHost + "\r\n", 431},
      {"a trailer field value of 65 534 bytes", chunkedPair("X-T: " + big + "\r\n"), 400},
      {"a trailer field name of 65 534 bytes", chunkedPair(big + ": x\r\n"), 400},
      {"a chunk extension of 100 kB",
       "POST /api/pair HTTP/1.1\r\n" + kLocalHost + "Transfer-Encoding: chunked\r\n\r\n2;x=" + std::string(100000, 'e') +
           "\r\n{}\r\n0\r\n\r\n",
       400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [status, closed] = refusal(c.bytes);
    EXPECT_EQ(status, c.status);
    EXPECT_TRUE(closed);
    expectStillServing();
  }
  // Trailer fields of a sensible size are fine.
  const auto [status, closed] = refusal(chunkedPair("X-T: fine\r\n"));
  EXPECT_EQ(status, 403);  // the pairing's own answer to an empty code
}

// A transfer coding Orvane does not decode would leave the body's end unknown.
TEST_F(ServerFaultTest, TransferCodingsOtherThanChunkedAreRefused) {
  struct Case {
    std::string fields;
    int status;
  };
  const Case cases[] = {
      {"Transfer-Encoding: gzip\r\n", 400},
      {"Transfer-Encoding: chunked, gzip\r\n", 400},
      {"Transfer-Encoding: identity\r\n", 400},
      {"Transfer-Encoding: \r\n", 400},
      {"Transfer-Encoding: gzip\r\nContent-Length: 2\r\n", 400},
      {"Transfer-Encoding: chunked;q=1\r\n", 400},
      {"Transfer-Encoding: gzip, chunked\r\n", 501},
      {"Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", 501},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    const auto [status, closed] =
        refusal("POST /api/devices/remove HTTP/1.1\r\n" + kLocalHost + c.fields + "\r\n2\r\n{}\r\n0\r\n\r\n");
    EXPECT_EQ(status, c.status);
    EXPECT_TRUE(closed);
  }
  // HTTP/1.0 knows no transfer codings.
  const auto [status, closed] =
      refusal("POST /api/devices/remove HTTP/1.0\r\n" + kLocalHost + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n");
  EXPECT_EQ(status, 400);
  EXPECT_TRUE(closed);

  Connection chunked(port);
  chunked.sendRaw("POST /api/devices/remove HTTP/1.1\r\n" + kLocalHost +
                  "Transfer-Encoding: Chunked\r\n\r\nd\r\n{\"id\":\"none\"}\r\n0\r\n\r\n");
  Answer a = chunked.readAnswer();
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "{\"ok\":true}\n");
  expectStillServing();
}

// Only the header is sent: the answer must come without the body, which the
// server never reads, and the connection closes.
TEST_F(ServerFaultTest, BodiesThatNoRouteTakesAreNeverRead) {
  for (const char* path : {"/", "/anything", "/api/unknown", "/setup"}) {
    for (const char* framing : {"Content-Length: 67108864\r\n", "Transfer-Encoding: chunked\r\n"}) {
      SCOPED_TRACE(std::string(path) + " " + framing);
      Connection c(port);
      c.setReadLimit(10);
      c.sendRaw("POST " + std::string(path) + " HTTP/1.1\r\nHost: " + kTabletHost + "\r\n" + framing + "\r\n");
      Answer a = c.readAnswer();
      EXPECT_NE(a.status, 0) << "no answer before the body";
      EXPECT_TRUE(c.closedByServer(10));
    }
  }
  expectStillServing();
}

// Empty lines before a request line are passed over; an absolute target must
// be an http address, whose host then decides whether the request is local.
TEST_F(ServerFaultTest, EmptyLinesAndAbsoluteTargets) {
  struct Case {
    std::string bytes;
    int status;
    bool closed;
  };
  const Case cases[] = {
      {"\r\nGET / HTTP/1.1\r\n" + kLocalHost + "\r\n", 200, false},
      {"\r\n\r\nGET /api/setup HTTP/1.1\r\n" + kLocalHost + "\r\n", 200, false},
      {"GET ftp://127.0.0.1/ HTTP/1.1\r\n" + kLocalHost + "\r\n", 400, true},
      {"GET https://127.0.0.1/api/setup HTTP/1.1\r\n" + kLocalHost + "\r\n", 400, true},
      {"GET http:/api/setup HTTP/1.1\r\n" + kLocalHost + "\r\n", 400, true},
      {"GET http://127.0.0.1/api/setup HTTP/1.1\r\nHost: 192.168.1.20\r\n\r\n", 200, false},
      {"GET http://192.168.1.20/api/setup HTTP/1.1\r\n" + kLocalHost + "\r\n", 403, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    Connection conn(port);
    conn.setReadLimit(10);
    conn.sendRaw(c.bytes);
    EXPECT_EQ(conn.readAnswer().status, c.status);
    EXPECT_EQ(conn.closedByServer(c.closed ? 10 : 1), c.closed);
  }
  expectStillServing();
}

TEST_F(ServerFaultTest, StrangersMaySendOnlyASmallBody) {
  Answer fits = tablet("POST", "/test/open", "", std::string(16384, ' '));
  EXPECT_EQ(jsonOf(fits)["size"], 16384);
  EXPECT_EQ(jsonOf(fits)["tooLong"], false);
  Answer over = tablet("POST", "/test/open", "", std::string(16385, ' '));
  EXPECT_EQ(jsonOf(over)["size"], 0);
  EXPECT_EQ(jsonOf(over)["tooLong"], true);
}

}  // namespace
}  // namespace orv::test

#pragma once
// A small local HTTP server for tests: each connection is served on a thread of
// its own (so a held answer does not stop others), one request per connection.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orv::fake {

struct Request {
  std::string method;
  std::string path;  // decoded, without the query
  std::vector<std::string> segments;  // the path's parts between "/", each decoded
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
};

struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::string location;  // sent when not empty: where a redirect leads
};

class HttpServer {
 public:
  using Handler = std::function<Reply(const Request&)>;
  explicit HttpServer(Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

// Holds requests that pass through it while closed.
class Gate {
 public:
  void close();
  void open();
  // Blocks while the gate is closed.
  void pass();
  // Waits until a request is held at the closed gate; false after the time-out.
  bool waitForHeld(int seconds = 20);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
  int held_ = 0;
};

// The address of a port on which nothing listens (connections are refused).
std::string deadAddress();

// Percent-decodes an address path.
std::string decodePath(const std::string& s);

}  // namespace orv::fake

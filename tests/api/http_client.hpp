#pragma once
// A small HTTP/1.1 client for the API tests: exact requests, raw answers,
// any Host header (a Host other than 127.0.0.1 or localhost acts as a tablet).
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orv::test {

struct Answer {
  int status = 0;  // 0: the connection ended without an answer
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? "" : it->second;
  }
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// One kept-alive connection to 127.0.0.1:port.
class Connection {
 public:
  explicit Connection(int port);
  // A connection from another loopback address (127.0.0.0/8), so the server
  // sees a different peer.
  Connection(int port, const std::string& fromAddress);
  ~Connection();
  // Sends a request and reads its answer. Without a "Host" in headers the
  // request names 127.0.0.1:port (this computer).
  Answer request(const std::string& method, const std::string& target, const std::string& body = "",
                 const Headers& headers = {});
  // Raw bytes, for malformed or partial requests.
  void sendRaw(const std::string& bytes);
  // Reads one answer (to a HEAD request: without body); status 0 when the
  // server closed the connection.
  Answer readAnswer(bool head = false);
  // True when the server has closed the connection (waits up to the seconds given).
  bool closedByServer(int seconds);
  // How long reading one answer may take before it counts as missing (60 s unless set).
  void setReadLimit(int seconds);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_;
};

// One request on a fresh connection.
Answer request(int port, const std::string& method, const std::string& target, const std::string& body = "",
               const Headers& headers = {});

}  // namespace orv::test

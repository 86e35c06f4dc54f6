// Times single requests on kept-alive loopback connections, for the benchmark
// scripts of bench/ (press-latency). Three modes:
//
//   latency-probe series <orvane port> <key> <press body> <nginx port> <nginx path> <rounds> <gap ms>
//     One connection to Orvane (a paired tablet) and one to nginx. Every gap
//     one request goes out, in turn: a press and a state poll on Orvane's
//     connection, the static file on nginx's. Prints one line per kind:
//     "<kind> <count> <median µs> <99th percentile µs> <longest µs>".
//   latency-probe poll <orvane port> <key> <period ms>
//     Polls the state as a tablet every period until it is stopped (a signal);
//     with a period of 0, <count> polls back to back, then prints their line.
//   latency-probe burst <orvane port> <key> <requests> <wait ms>
//     Sends that many "/api/try" of a wait action at once from this computer,
//     then polls the state as a tablet every 10 ms until every try has its
//     answer. Prints the polls' line as above and "tries <answered> <seconds>".
//
// Every answer must be 200; anything else ends the probe with status 1.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "latency-probe: %s\n", why.c_str());
  std::exit(1);
}

int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) die("no socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) die("cannot connect to port " + std::to_string(port));
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

std::string request(const std::string& method, const std::string& path, const std::string& host,
                    const std::string& key, const std::string& body) {
  std::string r = method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
  if (!key.empty()) r += "X-ORV-Key: " + key + "\r\n";
  if (method == "POST") r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  return r + "\r\n" + body;
}

void sendAll(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) die("the connection closed while sending");
    at += static_cast<std::size_t>(n);
  }
}

// Reads one whole answer (Content-Length framing); gives its status.
int readAnswer(int fd, std::string& pending) {
  for (;;) {
    const auto end = pending.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::size_t length = 0;
      std::string head = pending.substr(0, end);
      for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (const auto at = head.find("content-length:"); at != std::string::npos)
        length = std::strtoul(head.c_str() + at + 15, nullptr, 10);
      if (pending.size() >= end + 4 + length) {
        const int status = std::atoi(pending.c_str() + 9);
        pending.erase(0, end + 4 + length);
        return status;
      }
    }
    char buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) die("the connection closed before the answer");
    pending.append(buf, static_cast<std::size_t>(n));
  }
}

struct Target {
  const char* kind;
  int fd;
  std::string bytes;
  std::string pending;
  std::vector<double> micros;
};

double timeOne(Target& t) {
  const auto start = Clock::now();
  sendAll(t.fd, t.bytes);
  const int status = readAnswer(t.fd, t.pending);
  const auto took = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  if (status != 200) die(std::string(t.kind) + " answered " + std::to_string(status));
  return took;
}

void sleepUntil(timespec& next, long gapNanos) {
  next.tv_nsec += gapNanos;
  while (next.tv_nsec >= 1000000000L) {
    next.tv_nsec -= 1000000000L;
    ++next.tv_sec;
  }
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
  }
}

void printSpread(const char* kind, std::vector<double> xs) {
  if (xs.empty()) die(std::string("no ") + kind + " timed");
  std::sort(xs.begin(), xs.end());
  const auto at = [&](double q) { return xs[std::min(xs.size() - 1, static_cast<std::size_t>(xs.size() * q))]; };
  std::printf("%s %zu %.0f %.0f %.0f\n", kind, xs.size(), at(0.5), at(0.99), xs.back());
}

std::string tabletHost(int port) { return "bench-tablet:" + std::to_string(port); }

int series(char** a) {
  const int orvane = std::atoi(a[0]);
  const std::string key = a[1], press = a[2];
  const int nginx = std::atoi(a[3]);
  const std::string staticPath = a[4];
  const int rounds = std::atoi(a[5]);
  const long gap = std::atol(a[6]) * 1000000L;
  const int tablet = connectTo(orvane), web = connectTo(nginx);
  std::vector<Target> targets = {
      {"press", tablet, request("POST", "/api/press", tabletHost(orvane), key, press), {}, {}},
      {"state", tablet, request("GET", "/api/state", tabletHost(orvane), key, ""), {}, {}},
      {"nginx", web, request("GET", staticPath, "127.0.0.1:" + std::to_string(nginx), "", ""), {}, {}},
  };
  timespec next{};
  ::clock_gettime(CLOCK_MONOTONIC, &next);
  for (int round = -5; round < rounds; ++round) {  // the first rounds warm up
    for (Target& t : targets) {
      sleepUntil(next, gap);
      const double took = timeOne(t);
      if (round >= 0) t.micros.push_back(took);
    }
  }
  for (const Target& t : targets) printSpread(t.kind, t.micros);
  return 0;
}

int poll(char** a, int count) {
  const int port = std::atoi(a[0]);
  Target state{"state", connectTo(port), request("GET", "/api/state", tabletHost(port), a[1], ""), {}, {}};
  const long period = std::atol(a[2]) * 1000000L;
  if (period == 0) {
    for (int i = 0; i < count; ++i) state.micros.push_back(timeOne(state));
    printSpread("state", state.micros);
    return 0;
  }
  timespec next{};
  ::clock_gettime(CLOCK_MONOTONIC, &next);
  for (;;) {
    sleepUntil(next, period);
    timeOne(state);
  }
}

int burst(char** a) {
  const int port = std::atoi(a[0]);
  const int count = std::atoi(a[2]);
  const std::string wait = "{\"t\":\"wait\",\"ms\":" + std::string(a[3]) + "}";
  Target state{"state", connectTo(port), request("GET", "/api/state", tabletHost(port), a[1], ""), {}, {}};
  timeOne(state);  // the tablet's connection is open and kept alive before the burst

  const std::string one = request("POST", "/api/try", "127.0.0.1:" + std::to_string(port), "", wait);
  std::vector<pollfd> tries;
  std::vector<std::string> pending(static_cast<std::size_t>(count));
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    const int fd = connectTo(port);
    sendAll(fd, one);
    tries.push_back({fd, POLLIN, 0});
  }
  int answered = 0;
  double lastAnswer = 0;
  timespec next{};
  ::clock_gettime(CLOCK_MONOTONIC, &next);
  while (answered < count) {
    sleepUntil(next, 10000000L);
    state.micros.push_back(timeOne(state));
    while (::poll(tries.data(), tries.size(), 0) > 0) {
      for (std::size_t i = 0; i < tries.size(); ++i) {
        if (!(tries[i].revents & POLLIN)) continue;
        if (readAnswer(tries[i].fd, pending[i]) != 200) die("a try did not answer 200");
        ::close(tries[i].fd);
        tries[i].fd = -tries[i].fd - 1;  // poll skips it from now on
        ++answered;
        lastAnswer = std::chrono::duration<double>(Clock::now() - start).count();
      }
    }
    if (Clock::now() - start > std::chrono::minutes(3)) die("the tries did not all answer within 3 minutes");
  }
  printSpread("state", state.micros);
  std::printf("tries %d %.1f\n", answered, lastAnswer);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "series" && argc == 9) return series(argv + 2);
  if (mode == "poll" && argc == 5) return poll(argv + 2, 0);
  if (mode == "poll" && argc == 6 && std::atoi(argv[4]) == 0) return poll(argv + 2, std::atoi(argv[5]));
  if (mode == "burst" && argc == 6) return burst(argv + 2);
  std::fprintf(stderr,
               "usage: latency-probe series <orvane port> <key> <press body> <nginx port> <nginx path> <rounds> <gap ms>\n"
               "       latency-probe poll <orvane port> <key> <period ms>\n"
               "       latency-probe poll <orvane port> <key> 0 <count>\n"
               "       latency-probe burst <orvane port> <key> <requests> <wait ms>\n");
  return 2;
}

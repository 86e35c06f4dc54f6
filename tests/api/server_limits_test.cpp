// What one client can hold of the server: a connection, which has a deadline
// for every wait; handler threads, which stay bounded and return to their idle
// level after a burst, while requests beyond the bound wait without holding up
// a tablet's polls; and the process's descriptors, which idle or slow
// connections of a stranger cannot use up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "api/api_fixture.hpp"
#include "api/testbed_process.hpp"
#include "unit/test_support.hpp"
#include "os/files.hpp"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int threadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& t : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Waits until the condition holds or the time is up; gives the condition's last value.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return condition();
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A client connection that costs one descriptor, for tests that open hundreds.
class BareSocket {
 public:
  explicit BareSocket(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~BareSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  BareSocket(const BareSocket&) = delete;
  BareSocket& operator=(const BareSocket&) = delete;

  bool connected() const { return connected_; }
  // False once the server has closed the connection.
  bool send(const std::string& bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size()); }
  // The status of the answer that comes within the time given; 0 when none does.
  int answerStatus(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string got;
    while (got.find("\r\n") == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return 0;
      char buf[512];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return 0;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(got.c_str() + 9) : 0;
  }

 private:
  int fd_;
  bool connected_ = false;
};

class DeadlineTest : public ApiTest {
 protected:
  ServerOptions options() override {
    ServerOptions o;
    o.headerDeadline = 300ms;
    o.bodyDeadline = 600ms;
    o.idleTimeout = 1500ms;
    o.writeStall = 500ms;
    return o;
  }
  void addRoutes(Routes& r) override {
    r.add({"/test/large", Guard::open, Method::any, kDefaultBodyLimit,
           [](const Request&) { return textReply(200, std::string(kLarge, 'x')); }});
  }
  static constexpr std::size_t kLarge = 64 << 20;
};

TEST_F(DeadlineTest, HeaderMustArriveInTimeButIdleConnectionsStay) {
  Connection slow(port);
  slow.sendRaw("GET / HTTP/1.1\r\nHo");
  EXPECT_TRUE(slow.closedByServer(20));

  // A new connection's first header is due from the start, even before its first byte.
  Connection silent(port);
  EXPECT_TRUE(silent.closedByServer(20));

  Connection idle(port);
  EXPECT_EQ(idle.request("GET", "/").status, 200);
  std::this_thread::sleep_for(900ms);  // three header deadlines without a byte
  EXPECT_EQ(idle.request("GET", "/").status, 200);
  // Until the idle time-out.
  const auto since = std::chrono::steady_clock::now();
  EXPECT_TRUE(idle.closedByServer(20));
  EXPECT_GE(std::chrono::steady_clock::now() - since, 1200ms);
}

// A body that trickles in, a byte at a time, still has to be whole by its deadline.
TEST_F(DeadlineTest, ABodyMustArriveWholeInTime) {
  Connection c(port);
  c.sendRaw("POST /api/devices/remove HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n");
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    for (int i = 0; i < 60 && !done; ++i) {
      c.sendRaw(" ");
      std::this_thread::sleep_for(100ms);
    }
  });
  const auto since = std::chrono::steady_clock::now();
  const bool closed = c.closedByServer(5);
  const auto took = std::chrono::steady_clock::now() - since;
  done = true;
  trickle.join();
  EXPECT_TRUE(closed);
  EXPECT_LT(took, 3s);
}

// A reader that stops taking the answer does not hold its connection for ever.
TEST_F(DeadlineTest, AnAnswerNobodyReadsEnds) {
  Connection c(port);
  c.sendRaw("GET /test/large HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  std::this_thread::sleep_for(2s);  // four stall limits without reading a byte
  Answer a = c.readAnswer();
  EXPECT_EQ(a.status, 0) << "the whole answer arrived";
  EXPECT_TRUE(c.closedByServer(10));

  Connection reader(port);  // one that reads gets it all
  EXPECT_EQ(reader.request("GET", "/test/large").body.size(), kLarge + 1);
}

class HandlerThreadTest : public ApiTest {
 protected:
  void addRoutes(Routes& r) override {
    r.add({"/test/slow", Guard::open, Method::any, kDefaultBodyLimit, [this](const Request&) {
             std::unique_lock lock(mu);
             ++started;
             cv.wait(lock, [&] { return released; });
             return okReply();
           }});
  }
  int startedSoFar() {
    std::lock_guard lock(mu);
    return started;
  }
  void release(bool on) {
    {
      std::lock_guard lock(mu);
      released = on;
      if (!on) started = 0;
    }
    cv.notify_all();
  }
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  bool released = false;
};

// Bursts of slow requests, far more than the bound: the threads grow only up
// to the bound, the rest wait their turn, and afterwards the count is back
// where it was, burst after burst.
TEST_F(HandlerThreadTest, BurstsStayBoundedAndLeaveNoThreadsBehind) {
  constexpr int kSlow = 100;
  const int bound = ServerOptions{}.maxThreads;
  ASSERT_LT(bound, kSlow);
  ASSERT_EQ(local("GET", "/").status, 200);
  const int idle = threadCount();
  for (int burst = 0; burst < 3; ++burst) {
    SCOPED_TRACE("burst " + std::to_string(burst));
    release(false);
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kSlow; ++i) {
      clients.emplace_back([&] {
        if (request(port, "GET", "/test/slow").status == 200) ++answered;
      });
    }
    // Handlers start until the bound is reached; then the count stands still.
    int last = -1;
    for (int still = 0; still < 10; std::this_thread::sleep_for(100ms)) {
      const int now = startedSoFar();
      still = now == last ? still + 1 : 0;
      last = now;
    }
    EXPECT_GT(last, 0);
    EXPECT_LE(last, bound);
    EXPECT_LE(threadCount() - kSlow, idle + bound);  // the clients' own threads aside
    release(true);
    for (auto& t : clients) t.join();
    EXPECT_EQ(answered, kSlow);
    EXPECT_TRUE(eventually([&] { return threadCount() <= idle; }, 10s))
        << threadCount() << " threads, " << idle << " before the burst";
  }
}

// Far more slow requests than the bound at once: the ones beyond it wait
// their turn without holding a thread, and a tablet's poll and a page still
// answer while every one is held; afterwards all of them are answered.
TEST_F(HandlerThreadTest, RequestsBeyondTheBoundDoNotHoldUpPolls) {
  constexpr int kHeld = 300;
  const std::string key = pairTablet();
  Connection poller(port);  // the tablet's kept-alive connection, as its page keeps one
  const Headers asTablet = {{"Host", std::string(kTabletHost) + ":" + std::to_string(port)}, {"X-ORV-Key", key}};
  ASSERT_EQ(poller.request("GET", "/api/state", "", asTablet).status, 200);
  const int idle = threadCount();

  std::vector<std::unique_ptr<BareSocket>> held;
  for (int i = 0; i < kHeld; ++i) {
    held.push_back(std::make_unique<BareSocket>(port));
    ASSERT_TRUE(held.back()->connected()) << i;
    held.back()->send("GET /test/slow HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }
  int last = -1;
  for (int still = 0; still < 10; std::this_thread::sleep_for(100ms)) {
    const int now = startedSoFar();
    still = now == last ? still + 1 : 0;
    last = now;
  }
  EXPECT_LE(last, ServerOptions{}.maxThreads);

  poller.setReadLimit(10);
  EXPECT_EQ(poller.request("GET", "/api/state", "", asTablet).status, 200) << "a poll waited behind held requests";
  Connection page(port);
  page.setReadLimit(10);
  EXPECT_EQ(page.request("GET", "/").status, 200);

  release(true);
  for (int i = 0; i < kHeld; ++i) ASSERT_EQ(held[i]->answerStatus(60s), 200) << i;
  EXPECT_TRUE(eventually([&] { return threadCount() <= idle; }, 10s))
      << threadCount() << " threads, " << idle << " before the burst";
}

// The program itself, started with few descriptors.
class DescriptorTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (child > 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
  }

  // Starts the test program with these descriptor limits and waits until it serves.
  void start(rlim_t soft, rlim_t hard) {
    port = freePortRange();
    std::ofstream(dir / "settings.json") << "{\"port\": " << port << "}";
    std::vector<std::string> env = programEnvironment(dir);
    std::vector<char*> cenv;
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    std::string program = ORV_TESTBED, flag = "--background";
    char* argv[] = {program.data(), flag.data(), nullptr};
    const rlimit limit{soft, hard};
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int fd = 3; fd < 1024; ++fd) ::close(fd);
      ::setrlimit(RLIMIT_NOFILE, &limit);
      ::execve(program.c_str(), argv, cenv.data());
      ::_exit(127);
    }
    ASSERT_TRUE(eventually([&] { return os::readFile(dir / "helper.log").value_or("").find("on port") != std::string::npos; },
                           30s));
    const std::string log = os::readFile(dir / "helper.log").value_or("");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex("on port (\\d+)")));
    port = std::stoi(m[1]);
  }

  std::string pairTablet() {
    const std::string settings = os::readFile(dir / "settings.json").value_or("");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(settings, m, std::regex("\"pairCode\": \"([0-9a-f]+)\"")));
    Answer a = request(port, "POST", "/api/pair", "{\"code\":\"" + m[1].str() + "\"}", {{"Host", kTabletHost}});
    auto v = jsonOf(a);
    return v.contains("key") ? std::string(v["key"].as_string()) : "";
  }

  TempDir folder;
  fs::path dir = folder.path();
  pid_t child = -1;
  int port = 0;
};

// A stranger opens connection after connection and leaves each idle: the
// oldest idle one is closed to make room, so a tablet still gets its answer.
TEST_F(DescriptorTest, IdleConnectionsOfAStrangerCannotKeepATabletOut) {
  start(48, 48);
  const std::string key = pairTablet();
  ASSERT_FALSE(key.empty());
  const Headers stranger = {{"Host", kTabletHost}};
  std::vector<std::unique_ptr<Connection>> idle;
  for (int i = 0; i < 80; ++i) {
    auto c = std::make_unique<Connection>(port);
    c->setReadLimit(3);
    if (c->request("GET", "/", "", stranger).status != 200) break;
    idle.push_back(std::move(c));
  }
  Connection tablet(port);
  tablet.setReadLimit(5);
  Answer a = tablet.request("GET", "/api/state", "", {{"Host", kTabletHost}, {"X-ORV-Key", key}});
  EXPECT_EQ(a.status, 200) << "the tablet was kept out after " << idle.size() << " idle connections";
}

// A stranger opens connection after connection and sends each header a byte
// a second: connections that have not completed a request are closed too,
// oldest first, so a tablet gets its answer long before their header deadline.
TEST_F(DescriptorTest, SlowHeadersOfAStrangerCannotKeepATabletOut) {
  start(64, 64);
  const std::string key = pairTablet();
  ASSERT_FALSE(key.empty());
  std::vector<std::unique_ptr<BareSocket>> slow;
  for (int i = 0; i < 100; ++i) slow.push_back(std::make_unique<BareSocket>(port));
  const std::string header = "GET / HTTP/1.1\r\nHost: " + std::string(kTabletHost) + "\r\n";
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    for (std::size_t at = 0; !done && at < header.size(); ++at) {
      for (auto& s : slow) s->send(header.substr(at, 1));
      for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(100ms);
    }
  });
  std::this_thread::sleep_for(1500ms);  // every stranger has begun its header
  Connection tablet(port);
  tablet.setReadLimit(5);  // the strangers' header deadline is 10 s
  Answer a = tablet.request("GET", "/api/state", "", {{"Host", kTabletHost}, {"X-ORV-Key", key}});
  done = true;
  trickle.join();
  EXPECT_EQ(a.status, 200) << "the tablet waited behind slow headers";
}

// The soft limit is only where the allowance starts: the program takes all of it.
TEST_F(DescriptorTest, TheProgramRaisesItsDescriptorLimitToTheHardOne) {
  start(64, 1024);
  const std::string limits = os::readFile("/proc/" + std::to_string(child) + "/limits").value_or("");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(limits, m, std::regex("Max open files +(\\d+) +(\\d+)"))) << limits;
  EXPECT_EQ(m[1], "1024");
  EXPECT_EQ(m[2], "1024");
}

}  // namespace
}  // namespace orv::test

#include "os/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

extern char** environ;

namespace orv::os {

namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  int r = -1, w = -1;
  bool open() { return ::pipe2(reinterpret_cast<int*>(this), O_CLOEXEC) == 0; }
};
static_assert(sizeof(Pipe) == 2 * sizeof(int));

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The environment of the child: ours, with the extra entries replacing equal names.
std::vector<std::string> childEnv(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  auto nameOf = [](const std::string& e) { return e.substr(0, e.find('=')); };
  std::map<std::string, bool> overridden;
  for (const auto& e : extra) overridden[nameOf(e)] = true;
  for (char** p = environ; p && *p; ++p) {
    std::string e = *p;
    if (!overridden.count(nameOf(e))) env.push_back(e);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::vector<char*> cStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Whether a text can pass to the system whole: a NUL would silently cut it short.
bool passable(const std::string& s) { return s.find('\0') == std::string::npos; }

Failure execFailure(const ProcessSpec& spec, int error) {
  return fail("exec: \"" + spec.program + "\": " + std::strerror(error));
}

// Everything posix_spawnp needs for one program, made before any child is:
// standard input from the pipe given or /dev/null, output and error to the
// pipes given or /dev/null, no other descriptor, a process group of its own and
// the default signal handling.
class Launch {
 public:
  Launch(const ProcessSpec& spec, int in, int out, int err) : spec_(spec) {
    posix_spawn_file_actions_init(&actions_);
    if (in >= 0) {
      posix_spawn_file_actions_adddup2(&actions_, in, 0);
    } else {
      posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    }
    if (out >= 0) {
      posix_spawn_file_actions_adddup2(&actions_, out, 1);
      posix_spawn_file_actions_adddup2(&actions_, err, 2);
    } else {
      posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    posix_spawnattr_init(&attr_);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr_, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    argv_.push_back(spec.program);
    argv_.insert(argv_.end(), spec.args.begin(), spec.args.end());
    env_ = childEnv(spec.extraEnv);
    cArgv_ = cStrings(argv_);
    cEnv_ = cStrings(env_);
  }
  ~Launch() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  Launch(const Launch&) = delete;
  Launch& operator=(const Launch&) = delete;

  // Starts the program; 0 or the error number.
  int spawn(pid_t& pid) const {
    return posix_spawnp(&pid, spec_.program.c_str(), &actions_, &attr_, cArgv_.data(), cEnv_.data());
  }

 private:
  const ProcessSpec& spec_;
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  std::vector<std::string> argv_, env_;
  std::vector<char*> cArgv_, cEnv_;
};

struct Child {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;

  void closeAll() {
    closeFd(in);
    closeFd(out);
    closeFd(err);
  }
};

// Starts the child with the pipes asked for.
Result<Child> spawn(const ProcessSpec& spec) {
  Pipe in, out, err;
  if ((spec.input && !in.open()) || (spec.collect && (!out.open() || !err.open()))) {
    std::string e = std::string("pipe: ") + std::strerror(errno);
    for (int* fd : {&in.r, &in.w, &out.r, &out.w, &err.r, &err.w}) closeFd(*fd);
    return fail(e);
  }
  pid_t pid = -1;
  const int rc = Launch(spec, in.r, out.w, err.w).spawn(pid);
  closeFd(in.r);
  closeFd(out.w);
  closeFd(err.w);
  if (rc != 0) {
    closeFd(in.w);
    closeFd(out.r);
    closeFd(err.r);
    return execFailure(spec, rc);
  }
  return Child{pid, in.w, out.r, err.r};
}

std::string statusText(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    return std::string("signal: ") + (sig == SIGKILL ? "killed" : strsignal(sig));
  }
  return "exit status unknown";
}

// While it lives, a child that stops reading its input cannot end us with
// SIGPIPE: SIGPIPE is blocked on this thread (the write fails with EPIPE), and
// one raised meanwhile is taken back before the old mask returns.
class BrokenPipesBlocked {
 public:
  BrokenPipesBlocked() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~BrokenPipesBlocked() {
    if (!wasPending_) {
      const timespec none{0, 0};
      while (sigtimedwait(&pipe_, nullptr, &none) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  BrokenPipesBlocked(const BrokenPipesBlocked&) = delete;
  BrokenPipesBlocked& operator=(const BrokenPipesBlocked&) = delete;

 private:
  sigset_t pipe_, old_;
  bool wasPending_ = false;
};

// The time limit of one run. Once it passes, the child's process group is
// killed and the pipes get one more second.
struct Limit {
  bool limited;
  Clock::time_point deadline;
  bool killed = false;

  void killGroup(pid_t pid, ProcessResult& result) {
    ::kill(-pid, SIGKILL);
    result.timedOut = killed = true;
    deadline = Clock::now() + std::chrono::seconds(1);
  }
  // Milliseconds for poll to wait: -1 without a limit.
  int pollWait() const {
    if (!limited && !killed) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
  }
};

// Writes the input and collects the output until every pipe is closed, or
// until the pipes stay open past the limit even after the kill.
void exchange(Child& c, const std::string& input, Limit& limit, ProcessResult& result) {
  if (c.in >= 0) ::fcntl(c.in, F_SETFL, O_NONBLOCK);
  if (c.in >= 0 && input.empty()) closeFd(c.in);
  std::size_t written = 0;
  char buf[65536];
  while (c.out >= 0 || c.err >= 0 || c.in >= 0) {
    pollfd fds[3];
    int n = 0;
    if (c.out >= 0) fds[n++] = {c.out, POLLIN, 0};
    if (c.err >= 0) fds[n++] = {c.err, POLLIN, 0};
    if (c.in >= 0) fds[n++] = {c.in, POLLOUT, 0};
    const int r = ::poll(fds, static_cast<nfds_t>(n), limit.pollWait());
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) {
      if (limit.killed) break;  // something outside the group still holds the pipes
      limit.killGroup(c.pid, result);
      continue;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      const int fd = fds[i].fd;
      if (fd == c.in) {
        const ssize_t w = ::write(fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written >= input.size()) closeFd(c.in);
        continue;
      }
      const ssize_t got = ::read(fd, buf, sizeof buf);
      if (got > 0) {
        (fd == c.out ? result.out : result.errText).append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        closeFd(fd == c.out ? c.out : c.err);
      }
    }
  }
}

// Waits for the child, which may still run after closing its pipes, until
// the limit; gives its wait status.
int reap(pid_t pid, Limit& limit, ProcessResult& result) {
  int status = 0;
  for (;;) {
    const pid_t w = ::waitpid(pid, &status, limit.limited && !limit.killed ? WNOHANG : 0);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) break;
    if (w == 0) {
      if (Clock::now() >= limit.deadline) {
        ::kill(-pid, SIGKILL);
        result.timedOut = limit.killed = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }
  if (limit.killed) ::kill(-pid, SIGKILL);  // the rest of the group
  return status;
}

bool passableSpec(const ProcessSpec& spec) {
  return passable(spec.program) && std::all_of(spec.args.begin(), spec.args.end(), passable) &&
         std::all_of(spec.extraEnv.begin(), spec.extraEnv.end(), passable);
}

}  // namespace

ProcessResult runProcess(const ProcessSpec& spec) {
  ProcessResult result;
  if (!passableSpec(spec)) {
    result.outcome = execFailure(spec, EINVAL);
    return result;
  }
  const BrokenPipesBlocked blocked;
  auto started = spawn(spec);
  if (!started) {
    result.outcome = started;
    return result;
  }
  Child& child = started.value();
  Limit limit{spec.limit.count() > 0, Clock::now() + spec.limit};
  exchange(child, spec.input.value_or(""), limit, result);
  child.closeAll();
  const int status = reap(child.pid, limit, result);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) result.outcome = fail(statusText(status));
  return result;
}

Result<> startProcess(const ProcessSpec& spec) {
  if (!passableSpec(spec)) return execFailure(spec, EINVAL);
  ProcessSpec quiet = spec;
  quiet.input.reset();
  const Launch launch(quiet, -1, -1, -1);
  // A short-lived go-between starts the program and ends at once, so the
  // program is adopted by the system and never waits to be reaped by us. It
  // ends with the start's error number as its exit status.
  const pid_t between = ::fork();
  if (between < 0) return fail(std::string("fork: ") + std::strerror(errno));
  if (between == 0) {
    pid_t pid = -1;
    ::_exit(launch.spawn(pid));
  }
  int status = 0;
  while (::waitpid(between, &status, 0) < 0 && errno == EINTR) {
  }
  const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : ECHILD;
  if (rc != 0) return execFailure(spec, rc);
  return {};
}

}  // namespace orv::os

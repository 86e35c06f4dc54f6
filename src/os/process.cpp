#include "os/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

extern char** environ;

namespace orv::os {

namespace {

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

struct Child {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
};

// Whether a text can pass to the system whole: a NUL would silently cut it short.
bool passable(const std::string& s) { return s.find('\0') == std::string::npos; }

// Starts the child in a process group of its own, with the pipes asked for.
Result<Child> spawn(const ProcessSpec& spec, bool collect) {
  if (!passable(spec.program) || !std::all_of(spec.args.begin(), spec.args.end(), passable) ||
      !std::all_of(spec.extraEnv.begin(), spec.extraEnv.end(), passable))
    return {{}, "exec: \"" + spec.program + "\": " + std::strerror(EINVAL)};
  Pipe in, out, err;
  if ((spec.input && !in.open()) || (collect && (!out.open() || !err.open()))) {
    std::string e = std::string("pipe: ") + std::strerror(errno);
    for (int* fd : {&in.r, &in.w, &out.r, &out.w, &err.r, &err.w}) closeFd(*fd);
    return {{}, e};
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (spec.input) {
    posix_spawn_file_actions_adddup2(&fa, in.r, 0);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  }
  if (collect) {
    posix_spawn_file_actions_adddup2(&fa, out.w, 1);
    posix_spawn_file_actions_adddup2(&fa, err.w, 2);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);

  std::vector<std::string> argv{spec.program};
  argv.insert(argv.end(), spec.args.begin(), spec.args.end());
  std::vector<std::string> env = childEnv(spec.extraEnv);
  auto cargv = cStrings(argv);
  auto cenv = cStrings(env);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, spec.program.c_str(), &fa, &attr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  closeFd(in.r);
  closeFd(out.w);
  closeFd(err.w);
  if (rc != 0) {
    closeFd(in.w);
    closeFd(out.r);
    closeFd(err.r);
    return {{}, "exec: \"" + spec.program + "\": " + std::strerror(rc)};
  }
  return {{pid, in.w, out.r, err.r}, {}};
}

std::string statusText(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    return std::string("signal: ") + (sig == SIGKILL ? "killed" : strsignal(sig));
  }
  return "exit status unknown";
}

// A child that stops reading its input must not kill us with SIGPIPE: the
// write then fails with EPIPE instead.
void ignoreBrokenPipes() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

ProcessResult runProcess(const ProcessSpec& spec) {
  ProcessResult res;
  ignoreBrokenPipes();
  auto started = spawn(spec, spec.collect);
  if (started.err) {
    res.err = started.err;
    return res;
  }
  Child c = started.value;
  if (c.in >= 0) ::fcntl(c.in, F_SETFL, O_NONBLOCK);
  const std::string input = spec.input.value_or("");
  std::size_t written = 0;
  if (c.in >= 0 && input.empty()) closeFd(c.in);

  using Clock = std::chrono::steady_clock;
  const bool limited = spec.limit.count() > 0;
  auto deadline = Clock::now() + spec.limit;
  bool killed = false;
  char buf[65536];
  while (c.out >= 0 || c.err >= 0 || c.in >= 0) {
    pollfd fds[3];
    int n = 0;
    if (c.out >= 0) fds[n++] = {c.out, POLLIN, 0};
    if (c.err >= 0) fds[n++] = {c.err, POLLIN, 0};
    if (c.in >= 0) fds[n++] = {c.in, POLLOUT, 0};
    int wait = -1;
    if (limited || killed) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = static_cast<int>(std::max<long long>(left, 0));
    }
    int r = ::poll(fds, static_cast<nfds_t>(n), wait);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) {
      if (killed) break;  // something outside the group still holds the pipes
      ::kill(-c.pid, SIGKILL);
      res.timedOut = killed = true;
      deadline = Clock::now() + std::chrono::seconds(1);
      continue;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      int fd = fds[i].fd;
      if (fd == c.in) {
        ssize_t w = ::write(fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 && errno != EAGAIN && errno != EINTR) closeFd(c.in);
        if (written >= input.size()) closeFd(c.in);
        continue;
      }
      ssize_t got = ::read(fd, buf, sizeof buf);
      if (got > 0) {
        (fd == c.out ? res.out : res.errText).append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        closeFd(fd == c.out ? c.out : c.err);
      }
    }
  }
  closeFd(c.in);
  closeFd(c.out);
  closeFd(c.err);
  // The pipes are closed; the child may still run until the limit.
  int status = 0;
  for (;;) {
    pid_t w = ::waitpid(c.pid, &status, limited && !killed ? WNOHANG : 0);
    if (w == c.pid) break;
    if (w < 0 && errno != EINTR) break;
    if (w == 0) {
      if (Clock::now() >= deadline) {
        ::kill(-c.pid, SIGKILL);
        res.timedOut = killed = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }
  if (killed) ::kill(-c.pid, SIGKILL);  // the rest of the group
  res.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) res.err = statusText(status);
  return res;
}

Error startProcess(const ProcessSpec& spec) {
  ProcessSpec s = spec;
  s.input.reset();
  auto started = spawn(s, false);
  if (started.err) return started.err;
  pid_t pid = started.value.pid;
  std::thread([pid] { waitFor(pid); }).detach();  // reap it when it ends
  return {};
}

}  // namespace orv::os

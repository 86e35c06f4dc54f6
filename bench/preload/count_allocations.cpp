// Counts the heap allocations of a program it is preloaded into
// (LD_PRELOAD): every malloc, calloc, realloc and aligned allocation, which
// includes every operator new. On SIGUSR1 it writes the count so far to the
// file named by ORV_ALLOCATIONS_FILE. Used by bench/state-poll-allocations.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

std::atomic<unsigned long long> allocations{0};

void count() { allocations.fetch_add(1, std::memory_order_relaxed); }

// Writes the count in decimal; only calls that are safe in a signal handler.
void report(int) {
  const char* path = std::getenv("ORV_ALLOCATIONS_FILE");
  if (!path) return;
  char digits[32];
  int at = sizeof digits;
  unsigned long long n = allocations.load();
  do {
    digits[--at] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] const auto written = ::write(fd, digits + at, sizeof digits - at);
  ::close(fd);
}

struct Install {
  Install() { std::signal(SIGUSR1, report); }
} install;

}  // namespace

extern "C" {
void* malloc(std::size_t n) {
  count();
  return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
  count();
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
  count();
  return __libc_realloc(p, n);
}
void* memalign(std::size_t alignment, std::size_t n) {
  count();
  return __libc_memalign(alignment, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
  count();
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
  count();
  void* p = __libc_memalign(alignment, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
void free(void* p) { __libc_free(p); }
}

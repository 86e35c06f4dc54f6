/*
 * Lifts the process's soft descriptor limit as far as its hard limit lets it, using the kernel's
 * own ceiling where the hard limit is unlimited.
 */
#include "os/descriptors.hpp"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace orv::os {

namespace {

// The most descriptors a process may have at all (fs.nr_open).
rlim_t systemCeiling() {
  std::ifstream in("/proc/sys/fs/nr_open");
  unsigned long long n = 0;
  // A file that cannot be read or parsed, or a zero, gives 1024 * 1024 = 1048576.
  return (in >> n) && n > 0 ? static_cast<rlim_t>(n) : 1024 * 1024;
}

}  // namespace

Result<std::uint64_t> raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return fail(std::string("cannot read the descriptor limit: ") + std::strerror(errno));
  if (limit.rlim_cur == limit.rlim_max) return static_cast<std::uint64_t>(limit.rlim_cur);
  rlimit raised = limit;
  // Only the soft value changes: soft 1024 with hard 4096 becomes 4096.
  raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? systemCeiling() : limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &raised) != 0)
    return fail(std::string("cannot raise the descriptor limit: ") + std::strerror(errno));
  return static_cast<std::uint64_t>(raised.rlim_cur);
}

}  // namespace orv::os

#include "os/random.hpp"

#include <sys/random.h>

#include <cerrno>

namespace orv::os {

std::string randomBytes(std::size_t n) {
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::getrandom(out.data() + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;  // a failed read leaves the rest zero
    }
    got += static_cast<std::size_t>(r);
  }
  return out;
}

}  // namespace orv::os

/*
 * Turns time points into local text. One helper splits a time into calendar fields and leftover
 * nanoseconds, and the public functions format those fields, adding the UTC offset for the RFC
 * 3339 forms.
 */
#include "core/clock.hpp"

#include <cstdio>
#include <ctime>

namespace orv {

namespace {
struct Local {
  std::tm tm{};
  long nanos = 0;
};

Local localParts(TimePoint t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ns / 1000000000);
  long frac = static_cast<long>(ns % 1000000000);
  // Division rounds toward zero, so a time before 1970 can leave a negative remainder: a quarter
  // second before it gives 0 and -250000000, corrected to second -1 and 750000000.
  if (frac < 0) {
    frac += 1000000000;
    --secs;
  }
  Local l;
  localtime_r(&secs, &l.tm);
  l.nanos = frac;
  return l;
}

// Writes "Z" or "+hh:mm" to `out`, which has room for 7 characters; gives the length.
std::size_t writeOffset(const std::tm& tm, char* out) {
  long off = tm.tm_gmtoff;
  if (off == 0) {
    out[0] = 'Z';
    return 1;
  }
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  // An offset of -12600 seconds gives "-03:30". The remainders keep both numbers to two digits, so
  // the text and its end mark fit in 7 characters.
  return static_cast<std::size_t>(std::snprintf(out, 7, "%c%02ld:%02ld", sign, (off / 3600) % 100, (off / 60) % 60));
}

std::string offsetText(const std::tm& tm) {
  char buf[8];
  return std::string(buf, writeOffset(tm, buf));
}

std::string format(const std::tm& tm, const char* fmt) {
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}
}  // namespace

std::string rfc3339(TimePoint t) {
  Local l = localParts(t);
  char buf[72];
  std::size_t n = std::strftime(buf, sizeof buf - 8, "%Y-%m-%dT%H:%M:%S", &l.tm);
  n += writeOffset(l.tm, buf + n);
  return std::string(buf, n);  // one allocation: every tablet's poll carries the time
}

std::string rfc3339Nano(TimePoint t) {
  Local l = localParts(t);
  std::string s = format(l.tm, "%Y-%m-%dT%H:%M:%S");
  if (l.nanos != 0) {
    char buf[40];
    // The fraction is not zero here, so trimming stops at a digit: ".250000000" becomes ".25".
    std::snprintf(buf, sizeof buf, ".%09ld", l.nanos);
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    s += frac;
  }
  return s + offsetText(l.tm);
}

std::string localDate(TimePoint t) { return format(localParts(t).tm, "%Y-%m-%d"); }

std::string logStamp(TimePoint t) { return format(localParts(t).tm, "%Y/%m/%d %H:%M:%S"); }

std::string fileStamp(TimePoint t) { return format(localParts(t).tm, "%Y%m%d-%H%M%S"); }

}  // namespace orv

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
  if (frac < 0) {
    frac += 1000000000;
    --secs;
  }
  Local l;
  localtime_r(&secs, &l.tm);
  l.nanos = frac;
  return l;
}

std::string offsetText(const std::tm& tm) {
  long off = tm.tm_gmtoff;
  if (off == 0) return "Z";
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, off / 3600, (off / 60) % 60);
  return buf;
}

std::string format(const std::tm& tm, const char* fmt) {
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}
}  // namespace

std::string rfc3339(TimePoint t) {
  Local l = localParts(t);
  return format(l.tm, "%Y-%m-%dT%H:%M:%S") + offsetText(l.tm);
}

std::string rfc3339Nano(TimePoint t) {
  Local l = localParts(t);
  std::string s = format(l.tm, "%Y-%m-%dT%H:%M:%S");
  if (l.nanos != 0) {
    char buf[40];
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

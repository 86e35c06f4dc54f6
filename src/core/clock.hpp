#pragma once
// The program's clock and the text forms of times it writes.
#include <chrono>
#include <string>

namespace orv {

using TimePoint = std::chrono::system_clock::time_point;

// Where the program reads the time: the computer's clock in the program,
// one the test moves in tests.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};

// The computer's own clock.
class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::system_clock::now(); }
};

// RFC 3339 in local time with the UTC offset ("Z" for UTC), to the second.
std::string rfc3339(TimePoint t);
// The same with the fraction of a second to nanoseconds, trailing zeros dropped.
std::string rfc3339Nano(TimePoint t);
// The local date as 2026-03-04.
std::string localDate(TimePoint t);
// The local date and time as 2026/03/04 15:04:05, as log lines start.
std::string logStamp(TimePoint t);
// The local date and time as 20260304-150405, for file names.
std::string fileStamp(TimePoint t);

}  // namespace orv

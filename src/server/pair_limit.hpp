#pragma once
// Protection of the typed six-digit code against guessing. Wrong codes are
// counted per source address, so one device that keeps guessing is paused on
// its own while other devices still pair; an overall ceiling over a time
// window keeps guessing from many addresses bounded too.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "core/clock.hpp"

namespace orv {

class TypedCodeLimit {
 public:
  // Wrong codes in a row from one address that pause it.
  static constexpr int kWrongPerAddress = 8;
  // Wrong codes from all addresses within one window that pause everyone.
  static constexpr int kWrongOverall = 4 * kWrongPerAddress;
  // How long a pause lasts, and the length of the overall window.
  static constexpr std::chrono::minutes kPause{5};
  // Addresses remembered at once; the one whose last wrong code is oldest goes first.
  static constexpr std::size_t kAddresses = 128;

  // What a wrong code started.
  struct Pauses {
    bool address = false;   // this address is paused
    bool everyone = false;  // every address is paused
  };

  // Whether a typed code from this address is looked at now; false while the
  // address or everyone is paused (the code is then not counted).
  bool allows(const std::string& address, TimePoint now) const;
  // A right code from the address: its count starts again.
  void right(const std::string& address);
  // Counts a wrong code from the address.
  Pauses wrong(const std::string& address, TimePoint now);
  // Addresses remembered now.
  std::size_t remembered() const { return addresses_.size(); }

 private:
  struct Count {
    int wrong = 0;
    TimePoint pausedSince{};
    bool paused = false;
    std::uint64_t lastWrong = 0;  // order of the last wrong code, for dropping the oldest
  };
  static bool within(TimePoint since, TimePoint now) { return since <= now && now < since + kPause; }
  Count& countOf(const std::string& address);

  std::map<std::string, Count, std::less<>> addresses_;
  std::uint64_t order_ = 0;
  int overall_ = 0;
  TimePoint windowStart_{};
  TimePoint everyonePausedSince_{};
  bool everyonePaused_ = false;
};

}  // namespace orv

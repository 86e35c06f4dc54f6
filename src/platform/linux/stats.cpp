// Processor load from /proc/stat and battery charge from /sys/class/power_supply.
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

#include "core/tasks.hpp"
#include "platform/linux/backend.hpp"
#include "os/files.hpp"

namespace orv::linux_backend {

namespace fs = std::filesystem;

namespace {

struct CpuTimes {
  unsigned long long busy = 0, total = 0;
};

// The first line of /proc/stat: time spent by all processors in each state.
std::optional<CpuTimes> readCpuTimes() {
  auto text = os::readFile("/proc/stat");
  if (!text) return std::nullopt;
  std::istringstream in(text->substr(0, text->find('\n')));
  std::string label;
  in >> label;
  if (label != "cpu") return std::nullopt;
  std::vector<unsigned long long> v;
  for (unsigned long long x; in >> x;) v.push_back(x);
  if (v.size() < 4) return std::nullopt;
  CpuTimes t;
  // user nice system idle iowait irq softirq steal; guest times are already in user and nice.
  for (std::size_t i = 0; i < std::min<std::size_t>(v.size(), 8); ++i) t.total += v[i];
  const unsigned long long idle = v[3] + (v.size() > 4 ? v[4] : 0);
  t.busy = t.total - idle;
  return t;
}

std::string trimmed(std::optional<std::string> s) {
  std::string t = s.value_or("");
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
  return t;
}

}  // namespace

std::optional<double> cpuLoad(std::chrono::milliseconds interval, std::stop_token stop) {
  auto a = readCpuTimes();
  if (!waitFor(stop, interval)) return std::nullopt;
  auto b = readCpuTimes();
  if (!a || !b || b->total <= a->total || b->busy < a->busy) return std::nullopt;
  return 100.0 * static_cast<double>(b->busy - a->busy) / static_cast<double>(b->total - a->total);
}

int batteryPercentIn(const std::string& folder) {
  std::error_code ec;
  std::vector<fs::path> supplies;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) supplies.push_back(it->path());
  std::sort(supplies.begin(), supplies.end());
  for (const auto& s : supplies) {
    // The computer's own battery, not that of a mouse or keyboard.
    if (trimmed(os::readFile(s / "type")) != "Battery") continue;
    if (trimmed(os::readFile(s / "scope")) == "Device") continue;
    const std::string cap = trimmed(os::readFile(s / "capacity"));
    if (cap.empty() || cap.size() > 3 || !std::all_of(cap.begin(), cap.end(), ::isdigit)) continue;
    return std::clamp(std::stoi(cap), 0, 100);
  }
  return -1;
}

int batteryPercent() { return batteryPercentIn("/sys/class/power_supply"); }

}  // namespace orv::linux_backend

// Desktop facilities not yet wired to the X display; each reports plainly that
// it is unavailable rather than pretending to work.
#include "platform/linux/backend.hpp"

namespace orv::linux_backend {

bool displayAvailable() { return false; }
void postKey(int, std::uint64_t) {}
void postMedia(int) {}
std::string clipboardText() { return ""; }
Error setClipboardText(const std::string&) { return "the clipboard is not available"; }
FrontApp frontApp() { return {}; }
std::vector<AppInfo> installedApps() { return {}; }
std::string iconPNG(const std::string&, int) { return ""; }
Result<std::string> choosePath(bool) { return {{}, "nothing chosen"}; }
int batteryPercent() { return -1; }
std::optional<double> cpuLoad(std::chrono::milliseconds) { return std::nullopt; }

}  // namespace orv::linux_backend

#include "actions/shortcuts.hpp"

#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>

#include "core/clock.hpp"
#include "core/store.hpp"
#include "core/text.hpp"
#include "platform/platform.hpp"
#include "os/process.hpp"
#include "os/files.hpp"

namespace orv {

namespace fs = std::filesystem;

namespace {

const std::string kNeedMac = "Apple Shortcuts needs a Mac";
const std::string kRunNeedsMac = "Apple Shortcuts keys need a Mac (macOS 12 or later)";
const std::string kOpenQuote = "\u201C", kCloseQuote = "\u201D";

struct Tool {
  std::mutex mu;
  std::string path = "/usr/bin/shortcuts";
  std::chrono::milliseconds runLimit{30000};
};
Tool& tool() {
  static Tool t;
  return t;
}

std::string toolPath() {
  std::lock_guard lock(tool().mu);
  return tool().path;
}

std::chrono::milliseconds runLimit() {
  std::lock_guard lock(tool().mu);
  return tool().runLimit;
}

// One lock per Shortcut name, kept for the life of the process.
std::mutex& nameLock(const std::string& name) {
  static std::mutex tableMu;
  static std::map<std::string, std::unique_ptr<std::mutex>> table;
  std::lock_guard lock(tableMu);
  auto& m = table[name];
  if (!m) m = std::make_unique<std::mutex>();
  return *m;
}

std::counting_semaphore<3>& runSlots() {
  static std::counting_semaphore<3> slots(3);
  return slots;
}

// A run's private folder, removed with its content when the run ends.
struct TempFolder {
  fs::path dir;
  ~TempFolder() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

Error makeTempFolder(TempFolder& t) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) return ec.message();
  for (int tries = 0; tries < 5; ++tries) {
    fs::path dir = base / ("orv-sc-" + randHex(8));
    if (fs::create_directory(dir, ec)) {
      fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
      t.dir = dir;
      return {};
    }
    if (ec) return "mkdir " + dir.string() + ": " + ec.message();
  }
  return "could not make a temporary folder";
}

std::string failureSentence(const std::string& name, const std::string& errText) {
  const std::string line = firstLine(errText, 160);
  const std::string low = lowerASCII(line);
  if (low.find("couldn\u2019t find") != std::string::npos || low.find("couldn't find") != std::string::npos ||
      low.find("not found") != std::string::npos) {
    return "There is no shortcut called " + kOpenQuote + name + kCloseQuote +
           " in the Shortcuts app on this Mac yet. To make it: press and hold any key to start editing, tap "
           "this key, then tap " + kOpenQuote + "Make / change in Shortcuts" + kCloseQuote + ".";
  }
  return kOpenQuote + name + kCloseQuote + ": " +
         (line.empty() ? "the shortcut stopped with an error \u2014 open it in Shortcuts to see which step" : line);
}

// Runs the tool for a listing; its non-empty output lines, or none when it fails.
std::vector<std::string> runList(const std::vector<std::string>& args) {
  auto r = os::runProcess({.program = toolPath(), .args = args, .limit = std::chrono::seconds(20)});
  std::vector<std::string> lines;
  if (r.err) return lines;
  std::size_t start = 0;
  while (start <= r.out.size()) {
    auto nl = r.out.find('\n', start);
    if (nl == std::string::npos) nl = r.out.size();
    std::string line = trimSpace(r.out.substr(start, nl - start));
    if (!line.empty()) lines.push_back(std::move(line));
    start = nl + 1;
  }
  return lines;
}

// Keeps letters, digits and - . _ ~ $ & + : = @; every other byte becomes %XX.
std::string escapeForAddress(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (isAlnumASCII(c) || std::string_view("-._~$&+:=@").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

struct ListCache {
  std::mutex mu;
  bool filled = false;
  TimePoint at;
  std::vector<ShortcutInfo> list;
};
ListCache& listCache() {
  static ListCache c;
  return c;
}

}  // namespace

void setShortcutsTool(const std::string& path, std::chrono::milliseconds limit) {
  std::lock_guard lock(tool().mu);
  tool().path = path;
  tool().runLimit = limit;
}

bool shortcutsSupported() {
  std::error_code ec;
  return fs::exists(toolPath(), ec);
}

std::string firstLine(const std::string& text, std::size_t limit) {
  std::string t = trimSpace(text);
  t = trimSpace(t.substr(0, t.find('\n')));
  // Count code points: every byte that does not continue a UTF-8 sequence.
  std::size_t count = 0;
  for (unsigned char c : t) count += (c & 0xC0) != 0x80;
  if (count <= limit) return t;
  std::size_t keep = limit > 0 ? limit - 1 : 0, seen = 0, cut = 0;
  for (; cut < t.size(); ++cut) {
    if ((static_cast<unsigned char>(t[cut]) & 0xC0) != 0x80 && seen++ == keep) break;
  }
  return t.substr(0, cut) + "\u2026";
}

Result<std::string> runShortcut(const std::string& rawName, const std::string& input) {
  const std::string name = trimSpace(rawName);
  if (name.empty()) return {{}, "no shortcut chosen"};
  if (!shortcutsSupported()) return {{}, kRunNeedsMac};

  // The name's lock first, then a slot; given back in the opposite order.
  std::lock_guard nameHeld(nameLock(name));
  runSlots().acquire();
  struct SlotBack {
    ~SlotBack() { runSlots().release(); }
  } slotBack;
  TempFolder tmp;  // removed before the slot and the name's lock are given back
  if (auto e = makeTempFolder(tmp)) return {{}, e};

  std::vector<std::string> args{"run", name};
  if (!input.empty()) {
    const fs::path in = tmp.dir / "in.txt";
    (void)os::writeFile(in, input, 0600);
    args.insert(args.end(), {"--input-path", in.string()});
  }
  const fs::path out = tmp.dir / "out.txt";
  args.insert(args.end(), {"--output-path", out.string(), "--output-type", "public.plain-text"});

  auto r = os::runProcess({.program = toolPath(), .args = args, .limit = runLimit()});
  std::string output = os::readFile(out).value_or(r.out);
  if (r.timedOut) return {output, kOpenQuote + name + kCloseQuote + " took longer than 30 seconds"};
  if (r.err) return {output, failureSentence(name, r.errText)};
  return {output, {}};
}

std::vector<ShortcutInfo> listShortcuts(bool fresh) {
  if (!shortcutsSupported()) return {};
  auto& c = listCache();
  std::lock_guard lock(c.mu);
  const TimePoint t = now();
  if (!fresh && c.filled && t - c.at < std::chrono::seconds(20)) return c.list;

  std::map<std::string, std::string> folderOf;
  for (const auto& folder : runList({"list", "--folders"})) {
    for (const auto& n : runList({"list", "--folder-name", folder})) folderOf[n] = folder;
  }
  std::vector<ShortcutInfo> list;
  for (const auto& n : runList({"list"})) {
    auto it = folderOf.find(n);
    list.push_back({n, it == folderOf.end() ? "" : it->second});
  }
  c.list = list;
  c.at = t;
  c.filled = true;
  return list;
}

Error openShortcutsCreate(const std::string& name) {
  if (!shortcutsSupported()) return kNeedMac;
  return platform().openWithDefault("shortcuts://create-shortcut?name=" + escapeForAddress(name));
}

Error openShortcutsEdit(const std::string& name) {
  if (!shortcutsSupported()) return kNeedMac;
  return os::startProcess({.program = toolPath(), .args = {"view", name}});
}

}  // namespace orv

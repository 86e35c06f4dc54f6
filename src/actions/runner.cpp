#include "actions/runner.hpp"

#include <chrono>
#include <thread>

#include "actions/apps.hpp"
#include "actions/keys.hpp"
#include "actions/shortcuts.hpp"
#include "actions/web.hpp"
#include "core/text.hpp"
#include "smarthome/ha.hpp"
#include "smarthome/hue.hpp"

namespace orv {

namespace {

constexpr int kMaxDepth = 3;

void pause(std::int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

Error runURL(const Action& a) {
  std::string url = trimSpace(a.URL);
  if (url.empty()) return "no web address";
  if (url.find(':') == std::string::npos) url = "https://" + url;
  return openURL(url);
}

Error runText(const Action& a) {
  if (auto e = typeText(a.Text)) return e;
  if (!a.Enter) return {};
  pause(60);
  return pressKey("return", {});
}

Error runWait(const Action& a) {
  std::int64_t ms = a.Ms;
  if (ms <= 0) ms = 300;
  if (ms > 10000) ms = 10000;
  pause(ms);
  return {};
}

Error runOpen(const Action& a) {
  if (a.Path.empty()) return "no file or folder chosen";
  if (!pathExists(a.Path)) return "not found: " + a.Path;
  return openPath(a.Path);
}

Error runSteps(int depth, const Action& a) {
  for (const auto& step : a.Steps) {
    if (auto e = runDepth(depth + 1, step)) return e;
    pause(120);
  }
  return {};
}

Error runSwitch(const Action& a) {
  if (a.Via == "ha") return haRun(a.Name, "");
  if (a.Via == "hue") return hueRun(a.Name, "").err;
  return runShortcut(a.Name, "").err;
}

}  // namespace

Error runDepth(int depth, const Action& a) {
  if (depth > kMaxDepth) return "too many steps inside steps";
  const std::string& t = a.T;
  if (t == "ha") return haRun(a.Name, a.Text);
  if (t == "hue") return hueRun(a.Name, a.Text).err;
  if (t == "key") return pressKey(lowerASCII(a.Key), std::vector<std::string>(a.Mods.begin(), a.Mods.end()));
  if (t == "url") return runURL(a);
  if (t == "web") return webCall(a.Method, a.URL, a.Text, a.Hdr).err;
  if (t == "app") return a.Path.empty() ? Error("no app chosen") : openApp(a.Path);
  if (t == "text") return runText(a);
  if (t == "wait") return runWait(a);
  if (t == "open") return runOpen(a);
  if (t == "page" || t == "profile") return {};
  if (t == "media") return mediaKey(a.Media);
  if (t == "multi") return runSteps(depth, a);
  if (t == "switch") return runSwitch(a);
  if (t == "shortcut") return runShortcut(a.Name, a.Text).err;
  return "unknown action " + t;
}

}  // namespace orv

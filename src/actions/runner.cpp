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
  std::string url = trimSpace(a.url);
  if (url.empty()) return "no web address";
  if (url.find(':') == std::string::npos) url = "https://" + url;
  return openURL(url);
}

Error runText(const Action& a) {
  if (auto e = typeText(a.text)) return e;
  if (!a.enter) return {};
  pause(60);
  return pressKey("return", {});
}

Error runWait(const Action& a) {
  std::int64_t ms = a.milliseconds;
  if (ms <= 0) ms = 300;
  if (ms > 10000) ms = 10000;
  pause(ms);
  return {};
}

Error runOpen(const Action& a) {
  if (a.path.empty()) return "no file or folder chosen";
  if (!pathExists(a.path)) return "not found: " + a.path;
  return openPath(a.path);
}

Error runSteps(int depth, const Action& a) {
  for (const auto& step : a.steps) {
    if (auto e = runDepth(depth + 1, step)) return e;
    pause(120);
  }
  return {};
}

Error runSwitch(const Action& a) {
  if (a.via == "ha") return haRun(a.name, "");
  if (a.via == "hue") return hueRun(a.name, "").err;
  return runShortcut(a.name, "").err;
}

}  // namespace

Error runDepth(int depth, const Action& a) {
  if (depth > kMaxDepth) return "too many steps inside steps";
  const std::string& t = a.kind;
  if (t == "ha") return haRun(a.name, a.text);
  if (t == "hue") return hueRun(a.name, a.text).err;
  if (t == "key") return pressKey(lowerASCII(a.key), std::vector<std::string>(a.modifiers.begin(), a.modifiers.end()));
  if (t == "url") return runURL(a);
  if (t == "web") return webCall(a.method, a.url, a.text, a.headers).err;
  if (t == "app") return a.path.empty() ? Error("no app chosen") : openApp(a.path);
  if (t == "text") return runText(a);
  if (t == "wait") return runWait(a);
  if (t == "open") return runOpen(a);
  if (t == "page" || t == "profile") return {};
  if (t == "media") return mediaKey(a.media);
  if (t == "multi") return runSteps(depth, a);
  if (t == "switch") return runSwitch(a);
  if (t == "shortcut") return runShortcut(a.name, a.text).err;
  return "unknown action " + t;
}

}  // namespace orv

#include "actions/runner.hpp"

#include <chrono>
#include <thread>

#include "actions/web.hpp"
#include "core/text.hpp"

namespace orv {

namespace {

constexpr int kMaxDepth = 3;

void pause(std::int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

Result<> wait(const Action& a) {
  std::int64_t ms = a.milliseconds;
  if (ms <= 0) ms = 300;
  if (ms > 10000) ms = 10000;
  pause(ms);
  return {};
}

}  // namespace

Result<> ActionRunner::openAddress(const Action& a) {
  std::string url = trimSpace(a.url);
  if (url.empty()) return fail("no web address");
  if (url.find(':') == std::string::npos) url = "https://" + url;
  return s_.apps.openUrl(url);
}

Result<> ActionRunner::typeText(const Action& a) {
  if (auto typed = s_.keyboard.typeText(a.text); !typed) return typed;
  if (!a.enter) return {};
  pause(60);
  return s_.keyboard.pressKey("return", {});
}

Result<> ActionRunner::openFile(const Action& a) {
  if (a.path.empty()) return fail("no file or folder chosen");
  if (!pathExists(a.path)) return fail("not found: " + a.path);
  return s_.apps.openPath(a.path);
}

Result<> ActionRunner::runSteps(const Action& a, int depth) {
  for (const auto& step : a.steps) {
    if (auto done = run(step, depth + 1); !done) return done;
    pause(120);
  }
  return {};
}

Result<> ActionRunner::runHomeAssistant(const std::string& entity, const std::string& level) {
  return s_.homeAssistant.runService(s_.store.settingsCopy().homeAssistant, entity, level);
}

Result<> ActionRunner::runHue(const std::string& target, const std::string& level) {
  return s_.hue.switchTarget(s_.store.settingsCopy().hue, target, level);
}

Result<> ActionRunner::runSwitch(const Action& a) {
  if (a.via == "ha") return runHomeAssistant(a.name, "");
  if (a.via == "hue") return runHue(a.name, "");
  return s_.shortcuts.run(a.name, "").outcome;
}

Result<> ActionRunner::run(const Action& a, int depth) {
  if (depth > kMaxDepth) return fail("too many steps inside steps");
  const std::string& kind = a.kind;
  if (kind == "ha") return runHomeAssistant(a.name, a.text);
  if (kind == "hue") return runHue(a.name, a.text);
  if (kind == "key") return s_.keyboard.pressKey(lowerASCII(a.key), a.modifiers);
  if (kind == "url") return openAddress(a);
  if (kind == "web") return callWeb(s_.http, a.method, a.url, a.text, a.headers).outcome;
  if (kind == "app") return a.path.empty() ? Result<>(fail("no app chosen")) : s_.apps.openApp(a.path);
  if (kind == "text") return typeText(a);
  if (kind == "wait") return wait(a);
  if (kind == "open") return openFile(a);
  if (kind == "page" || kind == "profile") return {};
  if (kind == "media") return s_.keyboard.pressMediaKey(a.media);
  if (kind == "multi") return runSteps(a, depth);
  if (kind == "switch") return runSwitch(a);
  if (kind == "shortcut") return s_.shortcuts.run(a.name, a.text).outcome;
  return fail("unknown action " + kind);
}

}  // namespace orv

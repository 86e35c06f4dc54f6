/*
 * Carries out one action by looking up its kind in a table of member functions and calling the
 * match. The handlers check and tidy the action's fields, then pass them to the services for apps,
 * keyboard, shortcuts, web calls, Home Assistant and Hue. A list of steps comes back through run
 * with a greater depth, which bounds the nesting. Pauses block the calling thread, so run returns
 * only when its waits are over.
 */
#include "actions/runner.hpp"

#include <chrono>
#include <thread>

#include "actions/web.hpp"
#include "core/text.hpp"

namespace orv {

namespace {

// Counting from depth 0, steps may run at depths 1, 2 and 3; a step at depth 4 is refused.
constexpr int kMaxDepth = 3;

void pause(std::int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// A new kind needs an entry here, or run refuses it. The keys are views of string literals, so
// they stay valid for the whole program, also in the list handledKinds gives out.
const std::map<std::string_view, ActionRunner::Handler>& ActionRunner::handlers() {
  static const std::map<std::string_view, Handler> table = {
      {"app", &ActionRunner::openApp},
      {"open", &ActionRunner::openFile},
      {"url", &ActionRunner::openAddress},
      {"text", &ActionRunner::typeText},
      {"key", &ActionRunner::pressKey},
      {"media", &ActionRunner::pressMedia},
      {"multi", &ActionRunner::runSteps},
      {"page", &ActionRunner::showOnTablet},
      {"profile", &ActionRunner::showOnTablet},
      {"wait", &ActionRunner::waitFor},
      {"shortcut", &ActionRunner::runShortcut},
      {"switch", &ActionRunner::runSwitch},
      {"web", &ActionRunner::callWebAddress},
      {"ha", &ActionRunner::runHomeAssistantAction},
      {"hue", &ActionRunner::runHueAction},
  };
  return table;
}

std::vector<std::string_view> ActionRunner::handledKinds() {
  std::vector<std::string_view> kinds;
  for (const auto& [kind, handler] : handlers()) kinds.push_back(kind);
  return kinds;
}

Result<> ActionRunner::run(const Action& a, int depth) {
  // Tested before the lookup, so even an action that does nothing fails when it is nested too
  // deep.
  if (depth > kMaxDepth) return fail("too many steps inside steps");
  const auto found = handlers().find(a.kind);
  if (found == handlers().end()) return fail("unknown action " + a.kind);
  return (this->*found->second)(a, depth);
}

Result<> ActionRunner::openApp(const Action& a, int) {
  if (a.path.empty()) return fail("no app chosen");
  return s_.apps.openApp(a.path);
}

Result<> ActionRunner::openFile(const Action& a, int) {
  if (a.path.empty()) return fail("no file or folder chosen");
  if (!pathExists(a.path)) return fail("not found: " + a.path);
  return s_.apps.openPath(a.path);
}

Result<> ActionRunner::openAddress(const Action& a, int) {
  std::string url = trimSpace(a.url);
  if (url.empty()) return fail("no web address");
  if (url.find(':') == std::string::npos) url = "https://" + url;
  return s_.apps.openUrl(url);
}

Result<> ActionRunner::typeText(const Action& a, int) {
  if (auto typed = s_.keyboard.typeText(a.text); !typed) return typed;
  if (!a.enter) return {};
  // Leaves the paste a moment to arrive before Return follows it.
  pause(60);
  return s_.keyboard.pressKey("return", {});
}

Result<> ActionRunner::pressKey(const Action& a, int) {
  // Lower-cased here because the key table is matched exactly.
  return s_.keyboard.pressKey(lowerASCII(a.key), a.modifiers);
}

Result<> ActionRunner::pressMedia(const Action& a, int) { return s_.keyboard.pressMediaKey(a.media); }

Result<> ActionRunner::runSteps(const Action& a, int depth) {
  for (const auto& step : a.steps) {
    // The first failing step ends the list and its error becomes the result; steps already done
    // are not undone.
    if (auto done = run(step, depth + 1); !done) return done;
    // Follows the last step too, so three steps add 360 ms.
    pause(120);
  }
  return {};
}

// Page and profile keys turn the deck page by themselves; nothing runs here.
Result<> ActionRunner::showOnTablet(const Action&, int) { return {}; }

Result<> ActionRunner::waitFor(const Action& a, int) {
  std::int64_t ms = a.milliseconds;
  // Zero or a negative time becomes 300 ms, and 25000 is cut to 10000.
  if (ms <= 0) ms = 300;
  if (ms > 10000) ms = 10000;
  pause(ms);
  return {};
}

Result<> ActionRunner::runShortcut(const Action& a, int) { return s_.shortcuts.run(a.name, a.text).outcome; }

Result<> ActionRunner::runSwitch(const Action& a, int) {
  if (a.via == "ha") return runHomeAssistant(a.name, "");
  if (a.via == "hue") return runHue(a.name, "");
  // Any other value of via, including an empty one, runs a shortcut by that name without input
  // text.
  return s_.shortcuts.run(a.name, "").outcome;
}

Result<> ActionRunner::callWebAddress(const Action& a, int) {
  return callWeb(s_.http, a.method, a.url, a.text, a.headers).outcome;
}

Result<> ActionRunner::runHomeAssistantAction(const Action& a, int) { return runHomeAssistant(a.name, a.text); }

Result<> ActionRunner::runHueAction(const Action& a, int) { return runHue(a.name, a.text); }

Result<> ActionRunner::runHomeAssistant(const std::string& entity, const std::string& level) {
  // Settings are copied afresh for each call, so a change applies from the next action on.
  return s_.homeAssistant.runService(s_.store.settingsCopy().homeAssistant, entity, level);
}

Result<> ActionRunner::runHue(const std::string& target, const std::string& level) {
  return s_.hue.switchTarget(s_.store.settingsCopy().hue, target, level);
}

}  // namespace orv

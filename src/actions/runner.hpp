#pragma once
// Carries out one key action on the computer.
#include <map>
#include <string_view>
#include <vector>

#include "actions/apps.hpp"
#include "actions/keys.hpp"
#include "actions/shortcuts.hpp"
#include "core/deck.hpp"
#include "core/store.hpp"
#include "net/http_client.hpp"
#include "os/result.hpp"
#include "smarthome/ha.hpp"
#include "smarthome/hue.hpp"

namespace orv {

// What the runner acts through.
struct ActionServices {
  Keyboard& keyboard;
  Apps& apps;
  Shortcuts& shortcuts;
  const HttpClient& http;
  const HomeAssistant& homeAssistant;
  const HueBridge& hue;
  const Store& store;  // the smart-home connections
};

class ActionRunner {
 public:
  explicit ActionRunner(const ActionServices& services) : s_(services) {}

  // Runs the action (depth 0 for a key's own action, one more for each level
  // of steps) and blocks until it and all its steps and pauses are done. A
  // failure carries the user's sentence.
  Result<> run(const Action& a, int depth = 0);

  // The kinds of action the runner has a handler for, in name order.
  static std::vector<std::string_view> handledKinds();

 private:
  // One handler per kind, given the action and its depth.
  using Handler = Result<> (ActionRunner::*)(const Action& a, int depth);
  static const std::map<std::string_view, Handler>& handlers();

  Result<> openApp(const Action& a, int depth);
  Result<> openFile(const Action& a, int depth);
  Result<> openAddress(const Action& a, int depth);
  Result<> typeText(const Action& a, int depth);
  Result<> pressKey(const Action& a, int depth);
  Result<> pressMedia(const Action& a, int depth);
  Result<> runSteps(const Action& a, int depth);
  Result<> showOnTablet(const Action& a, int depth);
  Result<> waitFor(const Action& a, int depth);
  Result<> runShortcut(const Action& a, int depth);
  Result<> runSwitch(const Action& a, int depth);
  Result<> callWebAddress(const Action& a, int depth);
  Result<> runHomeAssistantAction(const Action& a, int depth);
  Result<> runHueAction(const Action& a, int depth);

  Result<> runHomeAssistant(const std::string& entity, const std::string& level);
  Result<> runHue(const std::string& target, const std::string& level);

  ActionServices s_;
};

}  // namespace orv

#pragma once
// A fresh data folder and empty settings for the smart-home and live-key tests,
// with helpers that connect the fake Home Assistant and Hue bridge.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "fakes/fake_ha.hpp"
#include "fakes/fake_hue.hpp"
#include "fakes/test_clock.hpp"
#include "platform/fake/fake_platform.hpp"
#include "unit/test_support.hpp"

namespace orv::test {

// The program's services on a fresh data folder with empty settings (not
// loaded from disk), with helpers that connect the fake Home Assistant and Hue
// bridge.
class SmartHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.emplace(AppSetup{platform, clock, log, dir_.path(), dir_.path(), shortcutsTool()});
  }
  // The Shortcuts tool the services use: none, as on a computer that is no Mac.
  virtual ShortcutsTool shortcutsTool() { return {(dir_.path() / "no-shortcuts-tool").string()}; }

  App& app() { return *app_; }
  Store& store() { return app_->store(); }
  SwitchTable& switches() { return app_->switches(); }

  void connectHA(const std::string& url, const std::string& token) {
    store().update([&](Store::Locked& s) { s.settings.homeAssistant = HomeAssistantConnection{url, token}; });
  }
  void connectHA(const fake::FakeHA& ha) { connectHA(ha.url(), ha.token()); }

  void connectHue(const std::string& ip, const std::string& key) {
    store().update([&](Store::Locked& s) { s.settings.hue = HueConnection{ip, key}; });
  }
  // Pairs the bridge for the test without the button.
  void connectHue(fake::FakeHue& hue, const std::string& key = "testkey0123456789") {
    hue.allow(key);
    connectHue(hue.address(), key);
  }

  const std::filesystem::path& dir() const { return dir_.path(); }

  // Puts the layout in memory: one profile with one page of these keys.
  void useKeys(std::vector<Key> keys) {
    Page page;
    page.keys = List<Key>(std::move(keys));
    Profile p;
    p.id = "p1";
    p.pages = List<Page>({page});
    store().update([&](Store::Locked& s) { s.deck.profiles = List<Profile>({p}); });
  }

  // A copy of one key's record (empty when it has none).
  SwitchRecord record(const std::string& id) {
    auto all = switches().snapshot();
    auto it = all.find(id);
    return it == all.end() ? SwitchRecord{} : it->second;
  }

  std::string switchesFile() { return readText(dir() / "switches.json"); }

  // Waits (up to 20 s) until the condition holds.
  static bool eventually(const std::function<bool()>& cond) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
  }

  FakePlatform platform;
  TestClock clock;
  Log log{clock};

 private:
  TempDir dir_;
  std::optional<App> app_;
};

// A stand-in for the Shortcuts command-line tool, driven by files in its folder:
// "out-NAME" is what the shortcut prints, "fail-NAME" makes it fail with that
// error text, and while "hold-NAME" exists the run waits. Runs go to "calls.log".
class FakeShortcutsTool {
 public:
  explicit FakeShortcutsTool(const std::filesystem::path& dir) : dir_(dir / "tool") {
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "shortcuts") << R"SH(#!/bin/sh
dir=$(dirname "$0")
[ "$1" = run ] || exit 0
name=$2; out=""
while [ $# -gt 0 ]; do [ "$1" = --output-path ] && out=$2; shift; done
echo "$name" >> "$dir/calls.log"
while [ -f "$dir/hold-$name" ]; do sleep 0.02; done
if [ -f "$dir/fail-$name" ]; then cat "$dir/fail-$name" >&2; exit 1; fi
if [ -f "$dir/out-$name" ]; then cp "$dir/out-$name" "$out"; fi
exit 0
)SH";
    std::filesystem::permissions(dir_ / "shortcuts", std::filesystem::perms::owner_all);
  }
  std::string path() const { return (dir_ / "shortcuts").string(); }

  void prints(const std::string& name, const std::string& output) { std::ofstream(dir_ / ("out-" + name)) << output; }
  void fails(const std::string& name, const std::string& error) { std::ofstream(dir_ / ("fail-" + name)) << error; }
  void hold(const std::string& name) { std::ofstream(dir_ / ("hold-" + name)) << ""; }
  void release(const std::string& name) { std::filesystem::remove(dir_ / ("hold-" + name)); }
  void clear(const std::string& name) {
    std::filesystem::remove(dir_ / ("out-" + name));
    std::filesystem::remove(dir_ / ("fail-" + name));
  }
  // The shortcuts run so far, in order.
  std::vector<std::string> runs() const {
    std::vector<std::string> out;
    std::ifstream f(dir_ / "calls.log");
    for (std::string line; std::getline(f, line);) out.push_back(line);
    return out;
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace orv::test

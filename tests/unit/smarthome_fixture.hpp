#pragma once
// A fresh data folder and empty settings for the smart-home and live-key tests,
// with helpers that connect the fake Home Assistant and Hue bridge.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "core/store.hpp"
#include "fakes/fake_ha.hpp"
#include "fakes/fake_hue.hpp"
#include "live/switches.hpp"
#include "unit/test_support.hpp"

namespace orv::test {

class SmartHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setDataDir(dir_.path());
    {
      std::lock_guard lock(state().mu);
      state().settings = Settings{};
      state().deck = Deck{};
    }
    swResetForTest();
  }
  void connectHA(const std::string& url, const std::string& token) {
    std::lock_guard lock(state().mu);
    state().settings.HA = HAConn{url, token};
  }
  void connectHA(const fake::FakeHA& ha) { connectHA(ha.url(), ha.token()); }

  void connectHue(const std::string& ip, const std::string& key) {
    std::lock_guard lock(state().mu);
    state().settings.Hue = HueConn{ip, key};
  }
  // Pairs the bridge for the test without the button.
  void connectHue(fake::FakeHue& hue, const std::string& key = "testkey0123456789") {
    hue.allow(key);
    connectHue(hue.address(), key);
  }

  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
};

}  // namespace orv::test

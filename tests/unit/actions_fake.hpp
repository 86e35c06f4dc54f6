#pragma once
// A recording fake platform installed for one test, and its calls as JSON.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/log.hpp"
#include "fakes/test_clock.hpp"
#include "platform/fake/fake_platform.hpp"

namespace orv::test {

// A recording fake platform, a clock the test moves and a log, fresh for each test.
class FakeDesktop : public ::testing::Test {
 protected:

  // The recorded calls of one kind (all calls when the name is empty), in order.
  std::vector<boost::json::object> calls(const std::string& name = "") {
    std::vector<boost::json::object> out;
    for (const auto& line : fake->calls()) {
      auto o = boost::json::parse(line).as_object();
      if (name.empty() || o.at("call").as_string() == name) out.push_back(o);
    }
    return out;
  }

  // The call names in order, without the permission checks.
  std::vector<std::string> sequence() {
    std::vector<std::string> out;
    for (const auto& o : calls()) {
      std::string c(o.at("call").as_string());
      if (c != "inputAllowed") out.push_back(c);
    }
    return out;
  }

  // Waits (up to 10 s) until the condition holds.
  static bool eventually(const std::function<bool()>& cond) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
  }

  FakePlatform platform;
  FakePlatform* fake = &platform;
  TestClock clock;
  Log log{clock};
};

inline std::int64_t num(const boost::json::object& o, const char* key) { return o.at(key).to_number<std::int64_t>(); }

}  // namespace orv::test

#pragma once
// A Hue bridge stand-in speaking the bridge's first REST interface: pairing
// with the link button, lights, groups (group 0 is all lights), scenes, state
// and action changes, and the bridge's error lists. Also the discovery service.
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fakes/fake_http.hpp"

namespace orv::fake {

class FakeHue {
 public:
  FakeHue();
  // The bridge's address as a user would type it for this test ("127.0.0.1:port").
  std::string address() const { return "127.0.0.1:" + std::to_string(server_.port()); }

  // Whether the link button was pressed (pairing works only then).
  void pressButton(bool pressed = true);
  // Adds an application key the bridge accepts without pairing.
  void allow(const std::string& key);

  void addLight(const std::string& id, const std::string& name, bool on);
  void addGroup(const std::string& id, const std::string& name, const std::string& type,
                std::vector<std::string> lights);
  void addScene(const std::string& id, const std::string& name, const std::string& type,
                const std::string& group, std::vector<std::string> lights);
  void removeLight(const std::string& id);
  bool lightOn(const std::string& id);
  int lightBri(const std::string& id);

  // Every request as "METHOD path" (the path after the key, or "/api" for pairing),
  // and the bodies of PUT requests by path.
  std::vector<std::string> requests();
  std::vector<std::pair<std::string, std::string>> puts();
  int count(const std::string& methodAndPath);
  void clearLog();

  // The next answers to requests under the key are this bridge error.
  void failWith(int type, const std::string& description);

  // PUT requests pass through this gate.
  Gate putGate;

 private:
  struct Light {
    std::string name;
    bool on = false;
    int bri = 254;
  };
  struct Group {
    std::string name, type;
    std::vector<std::string> lights;
  };
  struct Scene {
    std::string name, type, group;
    std::vector<std::string> lights;
  };
  Reply handle(const Request& r);
  Reply pair(const Request& r);
  Reply put(const std::string& path, const std::vector<std::string>& seg, const std::string& body);
  std::string lightJSON(const Light& l);
  std::string groupJSON(const Group& g);
  std::string sceneJSON(const Scene& s);

  std::mutex mu_;
  bool button_ = false;
  std::set<std::string> keys_;
  std::map<std::string, Light> lights_;
  std::map<std::string, Group> groups_;
  std::map<std::string, Scene> scenes_;
  std::vector<std::string> log_;
  std::vector<std::pair<std::string, std::string>> puts_;
  std::optional<std::pair<int, std::string>> fail_;
  int paired_ = 0;
  HttpServer server_;
};

// The bridge maker's discovery service: GET "/" lists the bridges found.
class FakeDiscovery {
 public:
  explicit FakeDiscovery(std::vector<std::string> addresses);
  std::string url() const { return server_.url() + "/"; }

 private:
  std::vector<std::string> addresses_;
  HttpServer server_;
};

}  // namespace orv::fake

#pragma once
// A Home Assistant stand-in speaking its published REST interface: bearer
// token check, "/api/", "/api/states", "/api/states/<id>" and service calls.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fakes/fake_http.hpp"

namespace orv::fake {

class FakeHA {
 public:
  explicit FakeHA(std::string token = "ha-token-123");
  std::string url() const { return server_.url(); }
  const std::string& token() const { return token_; }

  // Adds or changes an entity.
  void set(const std::string& id, const std::string& state, const std::string& name = "",
           const std::string& unit = "");
  void remove(const std::string& id);
  std::string stateOf(const std::string& id);
  // The state an entity takes after any service call on it, instead of the service's effect.
  void afterCall(const std::string& id, const std::string& state);
  // The entity disappears after the next service call on it.
  void goneAfterCall(const std::string& id);

  // Every request as "METHOD path", and the bodies of service calls by service ("light/turn_on").
  std::vector<std::string> requests();
  std::vector<std::pair<std::string, std::string>> serviceCalls();
  int count(const std::string& methodAndPath);
  void clearLog();

  // Answers every request with this status (0: normal answers).
  void failWith(int status);

  // Service calls pass through this gate (close it to hold a switch mid-press).
  Gate serviceGate;

 private:
  struct Entity {
    std::string state, name, unit;
  };
  Reply handle(const Request& r);
  std::string stateJSON(const std::string& id, const Entity& e);
  void applyService(const std::string& service, const std::string& id);

  std::string token_;
  std::mutex mu_;
  std::map<std::string, Entity> entities_;
  std::map<std::string, std::string> after_;
  std::set<std::string> gone_;
  std::vector<std::string> log_;
  std::vector<std::pair<std::string, std::string>> calls_;
  int failStatus_ = 0;
  HttpServer server_;  // last: starts after the members it uses
};

}  // namespace orv::fake

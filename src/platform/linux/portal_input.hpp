#pragma once
// Key presses through the desktop's RemoteDesktop portal, the way into every
// window of a Wayland session. The desktop asks the user once per session
// (a desktop that remembers the answer gives a token that skips asking next
// time); the session is started on first need and again after it ended.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/log.hpp"
#include "os/result.hpp"
#include "platform/linux/backend.hpp"
#include "platform/linux/portal_link.hpp"
#include "platform/platform.hpp"

namespace orv::linux_backend {

class PortalInput {
 public:
  // Connects to the portal; a failure, with the reason in plain words, when
  // there is none or it offers no keyboard.
  static Result<std::unique_ptr<PortalInput>> open(ConsentTokenStore& tokens, Log& log,
                                                   std::chrono::milliseconds answerLimit);
  ~PortalInput();

  // Whether a started session takes key presses now.
  bool started();
  // Starts a session unless one runs, the desktop asking the user; waits for
  // the answer up to the answer limit. While one caller starts it, the others
  // wait for that start.
  bool start();
  // Why the last start failed, as a sentence for the user.
  std::string refusedSentence();
  // Presses the modifiers, then the key; 10 ms later releases them in reverse.
  Result<> press(const KeyChord& chord);

 private:
  PortalInput(std::unique_ptr<PortalLink> link, unsigned version, ConsentTokenStore& tokens, Log& log,
              std::chrono::milliseconds answerLimit);

  // How one start ended.
  enum class Outcome { started, refused, noKeyboard, noAnswer, tokenRefused, failed };
  struct Attempt {
    Outcome outcome = Outcome::failed;
    std::string session;  // the session's path, once the portal made one
    std::string detail;   // the portal's own words when it failed
  };

  Outcome runStart(std::chrono::steady_clock::time_point deadline);
  // Makes a session and watches it; its path.
  Result<std::string> createSession(PortalLink& link, std::chrono::steady_clock::time_point deadline, Outcome& why);
  Attempt startSession(PortalLink& link, const std::string& token, std::chrono::steady_clock::time_point deadline);
  // Makes a request of the portal and waits for its answer; on failure, `why` says how it ended.
  Result<PortalAnswer> request(PortalLink& link, const char* method,
                               const std::function<GVariant*(const std::string& token)>& args,
                               std::chrono::steady_clock::time_point deadline, Outcome& why);
  void closeSession(PortalLink& link, const std::string& session);
  Result<> notifyKey(PortalLink& link, const std::string& session, unsigned long keysym, bool down);
  static std::string sentenceFor(Outcome outcome);

  const unsigned version_;
  ConsentTokenStore& tokens_;
  Log& log_;
  const std::chrono::milliseconds answerLimit_;

  std::mutex mu_;
  std::condition_variable changed_;
  enum class State { idle, starting, started, failed } state_ = State::idle;
  std::shared_ptr<PortalLink> link_;
  std::string session_;
  std::string failure_;
  std::mutex pressMu_;  // one press at a time, so chords do not mix
};

}  // namespace orv::linux_backend

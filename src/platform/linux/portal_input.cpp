/*
 * Sends key chords to the desktop through the RemoteDesktop portal, over a PortalLink. open()
 * checks that the portal offers a keyboard; start() then makes the requests CreateSession,
 * SelectDevices and Start in that order, and press() works only once they have succeeded. state_,
 * guarded by mu_, ties the callers together: one moves it to starting and does the work with the
 * lock released, while others wait on changed_. A lost link or closed session is noticed when
 * started() or start() looks, or when a press fails, and the next start() builds a new session.
 */
#include "platform/linux/portal_input.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <thread>

namespace orv::linux_backend {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr unsigned kKeyboard = 1;               // device type bit
constexpr unsigned kPersistUntilRevoked = 2;    // persist_mode
constexpr auto kHold = std::chrono::milliseconds(10);
// A call the portal answers at once (not a request's answer, which may wait for the user).
constexpr auto kCallLimit = std::chrono::seconds(5);
// The bus may have to start the portal before it answers the first time.
constexpr auto kProbeLimit = std::chrono::seconds(30);

// Time left for a D-Bus call, at least 1 ms. A deadline 1 ms in the past would otherwise give -1,
// which GDBus reads as its own default timeout, so an overdue call would wait for many seconds.
std::chrono::milliseconds until(Clock::time_point deadline) {
  return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                  std::chrono::milliseconds(1));
}

// Builds an a{sv} of options, always with the request's handle token.
class Options {
 public:
  explicit Options(const std::string& handleToken) {
    g_variant_builder_init(&builder_, G_VARIANT_TYPE_VARDICT);
    add("handle_token", g_variant_new_string(handleToken.c_str()));
  }
  Options& add(const char* name, GVariant* value) {
    g_variant_builder_add(&builder_, "{sv}", name, value);
    return *this;
  }
  // Closes the builder, so it is called once and last. The result is a floating reference, which
  // the g_variant_new call it is passed to takes over.
  GVariant* end() { return g_variant_builder_end(&builder_); }

 private:
  GVariantBuilder builder_;
};

// An empty a{sv}, made anew for each call because the message it goes into takes over the floating
// reference.
GVariant* noOptions() { return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0); }

}  // namespace

// Reads the portal's properties without making a session, so no dialog appears here; the user is
// asked only by start().
Result<std::unique_ptr<PortalInput>> PortalInput::open(ConsentTokenStore& tokens, Log& log,
                                                       std::chrono::milliseconds answerLimit) {
  auto link = PortalLink::open();
  if (!link) return fail(link.error());
  auto properties = (*link)->call(PortalLink::kPath, "org.freedesktop.DBus.Properties", "GetAll",
                                  g_variant_new("(s)", kRemoteDesktop), "(a{sv})", kProbeLimit);
  if (!properties) return fail("the desktop has no remote-desktop portal (" + properties.error() + ")");
  const Variant values(g_variant_get_child_value(properties->get(), 0));
  const auto types = values.uintMember("AvailableDeviceTypes");
  if (!types) return fail("the desktop has no remote-desktop portal");
  // The device types are a bit set: 3 & 1 is 1 and passes, while 2 & 1 is 0 and is turned down.
  if (!(*types & kKeyboard)) return fail("the desktop's remote-desktop portal offers no keyboard");
  // A portal that tells no version counts as version 1, which keeps persist_mode and the consent
  // token out of its requests.
  const unsigned version = values.uintMember("version").value_or(1);
  return std::unique_ptr<PortalInput>(new PortalInput(std::move(*link), version, tokens, log, answerLimit));
}

PortalInput::PortalInput(std::unique_ptr<PortalLink> link, unsigned version, ConsentTokenStore& tokens, Log& log,
                         std::chrono::milliseconds answerLimit)
    : version_(version), tokens_(tokens), log_(log), answerLimit_(answerLimit), link_(std::move(link)) {}

PortalInput::~PortalInput() = default;  // closing the connection ends the portal's session

// Looking can change the state: a dead session moves started to idle, so the loss is logged once
// and the next start() does not take the session for a running one.
bool PortalInput::started() {
  std::lock_guard lock(mu_);
  if (state_ != State::started) return false;
  if (link_->connected() && !link_->sessionClosed()) return true;
  // The portal ended the session, or the bus went away: the next press starts a new one.
  log_.write("the desktop ended Orvane's key press session; the next press starts a new one");
  state_ = State::idle;
  return false;
}

// Must be called without mu_ held. The one deadline covers all the portal requests of this start,
// a second try without the token included.
bool PortalInput::start() {
  std::unique_lock lock(mu_);
  const auto deadline = Clock::now() + answerLimit_;
  if (state_ == State::starting) {  // another press asked the desktop already
    // A waiter has its own deadline, counted from its own call. If the state is still starting by
    // then it returns false, though the start it waited for may yet succeed.
    changed_.wait_until(lock, deadline, [&] { return state_ != State::starting; });
    return state_ == State::started;
  }
  if (state_ == State::started && link_->connected() && !link_->sessionClosed()) return true;
  // Setting this before unlocking is what keeps a second caller out of runStart(). The lock has to
  // go because runStart() takes mu_ itself and may wait for the user.
  state_ = State::starting;
  lock.unlock();
  const Outcome outcome = runStart(deadline);
  lock.lock();
  state_ = outcome == Outcome::started ? State::started : State::failed;
  // Written in the same locked step as state_, so whoever wakes up sees a sentence that belongs to
  // this outcome.
  failure_ = outcome == Outcome::started ? "" : sentenceFor(outcome);
  changed_.notify_all();
  return state_ == State::started;
}

std::string PortalInput::refusedSentence() {
  std::lock_guard lock(mu_);
  // While a start is under way failure_ still holds the sentence of the one before, so a waiter
  // that ran out of time is told that no answer came.
  if (state_ == State::starting || failure_.empty()) return sentenceFor(Outcome::noAnswer);
  return failure_;
}

std::string PortalInput::sentenceFor(Outcome outcome) {
  switch (outcome) {
    case Outcome::refused:
      return "Orvane was not allowed to press keys: press the key again and choose Share in the dialog on the "
             "computer's screen, with the keyboard allowed";
    case Outcome::noKeyboard:
      return "Orvane was allowed remote control without the keyboard: press the key again and allow the keyboard "
             "in the dialog on the computer's screen";
    case Outcome::noAnswer:
      return "the desktop did not answer Orvane's request to press keys in time: press the key again to ask once "
             "more";
    default:
      return "the desktop's remote-desktop portal did not start a session for Orvane: press the key again to ask "
             "once more";
  }
}

// Runs only while state_ is starting, so one at a time. It takes mu_ just for the fields and talks
// to the portal through its own copy of the link.
PortalInput::Outcome PortalInput::runStart(Clock::time_point deadline) {
  std::shared_ptr<PortalLink> link;
  std::string previous;
  {
    std::lock_guard lock(mu_);
    if (!link_->connected()) {
      auto fresh = PortalLink::open();
      if (!fresh) {
        log_.write("no key press session:", fresh.error());
        return Outcome::failed;
      }
      // A press still under way holds its own reference to the old link, which therefore lives
      // until that press ends.
      link_ = std::move(*fresh);
      session_.clear();  // ended with the old connection
    }
    link = link_;
    // Emptied before the new session exists, so a late failure of a press on the old one no longer
    // matches session_ and cannot reset the new state.
    previous = std::exchange(session_, "");
  }
  if (!previous.empty()) closeSession(*link, previous);

  const std::string token = version_ >= 2 ? tokens_.consentToken() : "";
  Attempt attempt = startSession(*link, token, deadline);
  if (attempt.outcome == Outcome::tokenRefused) {
    // The kept consent is gone (revoked, or from another desktop): ask the user, once.
    log_.write("the desktop did not take the kept consent for key presses; it asks the user again");
    // Dropped before the second try, so that if this one fails as well, the next start does not
    // offer the same token again.
    tokens_.keepConsentToken("");
    if (!attempt.session.empty()) closeSession(*link, attempt.session);
    attempt = startSession(*link, "", deadline);
  }
  if (attempt.outcome != Outcome::started) {
    if (!attempt.session.empty()) closeSession(*link, attempt.session);
    log_.write("no key press session:", sentenceFor(attempt.outcome), attempt.detail.empty() ? "" : "(" + attempt.detail + ")");
    return attempt.outcome == Outcome::tokenRefused ? Outcome::failed : attempt.outcome;
  }
  std::lock_guard lock(mu_);
  // Stored before start() sets the state to started, so a press that sees started also finds the
  // session's path.
  session_ = attempt.session;
  return Outcome::started;
}

// Two tokens are in play: the handle token names this request, the session token names the session
// it makes.
Result<std::string> PortalInput::createSession(PortalLink& link, Clock::time_point deadline, Outcome& why) {
  const std::string sessionToken = link.newToken();
  auto created = request(link, "CreateSession", [&](const std::string& handle) {
    return g_variant_new("(@a{sv})", Options(handle)
                                         .add("session_handle_token", g_variant_new_string(sessionToken.c_str()))
                                         .end());
  }, deadline, why);
  if (!created) return fail(created.error());
  // Portal 1.16 gives the handle as a text, newer ones as an object path.
  auto session = created->results.textMember("session_handle");
  // The path is later packed as type "o", which GLib accepts only for a well-formed object path,
  // so a bad text has to stop here.
  if (!session || !g_variant_is_object_path(session->c_str())) {
    why = Outcome::failed;
    return fail("CreateSession: no session handle");
  }
  // Watched before the later requests, so a session the desktop closes while the user is being
  // asked is noticed too.
  link.watchSession(*session);
  return *session;
}

// On failure the attempt still carries the session's path if one was made, so that runStart() can
// close it.
PortalInput::Attempt PortalInput::startSession(PortalLink& link, const std::string& token,
                                               Clock::time_point deadline) {
  Attempt attempt;
  auto session = createSession(link, deadline, attempt.outcome);
  if (!session) {
    attempt.detail = session.error();
    return attempt;
  }
  attempt.session = *session;

  // A kept consent the portal will not take fails here or at the start.
  const auto failedWith = [&](Outcome why) {
    // Only a plain failure is blamed on the token. A user's refusal or a missing answer stays as
    // it is, so someone who said no is not asked a second time.
    return !token.empty() && why == Outcome::failed ? Outcome::tokenRefused : why;
  };
  auto selected = request(link, "SelectDevices", [&](const std::string& handle) {
    Options options(handle);
    options.add("types", g_variant_new_uint32(kKeyboard));
    if (version_ >= 2) options.add("persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
    if (!token.empty()) options.add("restore_token", g_variant_new_string(token.c_str()));
    return g_variant_new("(o@a{sv})", attempt.session.c_str(), options.end());
  }, deadline, attempt.outcome);
  if (!selected) {
    attempt.outcome = failedWith(attempt.outcome);
    if (token.empty()) attempt.detail = selected.error();  // the portal's words could quote the token
    return attempt;
  }
  auto started = request(link, "Start", [&](const std::string& handle) {
    return g_variant_new("(os@a{sv})", attempt.session.c_str(), "", Options(handle).end());
  }, deadline, attempt.outcome);
  if (!started) {
    attempt.outcome = failedWith(attempt.outcome);
    if (token.empty()) attempt.detail = started.error();
    return attempt;
  }
  // What was granted can be less than what was asked for. A missing "devices" member counts as 0
  // and so as no keyboard.
  if (!(started->results.uintMember("devices").value_or(0) & kKeyboard)) {
    attempt.outcome = Outcome::noKeyboard;
    return attempt;
  }
  // A token serves once: the one given now replaces the kept one (none forgets it).
  if (version_ >= 2) tokens_.keepConsentToken(started->results.textMember("restore_token").value_or(""));
  attempt.outcome = Outcome::started;
  return attempt;
}

// A portal request has two steps: the method call returns at once with a request handle, and the
// outcome follows in a Response signal on that path. The arguments come from a callback because
// they must contain the token made here.
Result<PortalAnswer> PortalInput::request(PortalLink& link, const char* method,
                                          const std::function<GVariant*(const std::string& token)>& args,
                                          Clock::time_point deadline, Outcome& why) {
  const std::string token = link.newToken();
  std::string path = link.requestPath(token);
  // Registered before the call, since the signal can arrive before the method's own reply is
  // handled; an answer on a path not yet expected is dropped.
  link.expect(path);
  auto reply = link.call(PortalLink::kPath, kRemoteDesktop, method, args(token), "(o)", until(deadline));
  if (!reply) {
    link.forget(path);
    // A call that fails after the deadline is a timeout, so the user is told to ask again; an
    // earlier failure is the portal's or the bus's own.
    why = Clock::now() >= deadline ? Outcome::noAnswer : Outcome::failed;
    return fail(std::string(method) + ": " + reply.error());
  }
  const Variant handle(g_variant_get_child_value(reply->get(), 0));
  if (const std::string given = g_variant_get_string(handle.get(), nullptr); given != path) {
    // An old portal that does not follow the handle token: listen where it says.
    link.forget(path);
    path = given;
    link.expect(path);
  }
  auto answer = link.waitForAnswer(path, deadline);
  if (!answer) {
    // No answer has two causes: time ran out on a live connection, or the connection was lost,
    // which ends the wait early.
    why = link.connected() ? Outcome::noAnswer : Outcome::failed;
    return fail(std::string(method) + ": no answer");
  }
  if (answer->code == 1) {
    why = Outcome::refused;
    return fail(std::string(method) + ": cancelled by the user");
  }
  if (answer->code != 0) {
    why = Outcome::failed;
    return fail(std::string(method) + ": ended by the desktop");
  }
  return std::move(*answer);
}

// Does not wait for a reply, so a session that is already gone costs nothing here.
void PortalInput::closeSession(PortalLink& link, const std::string& session) {
  link.send(session, "org.freedesktop.portal.Session", "Close", nullptr);
}

// Uses the input code when the keysym has one, else the keysym itself. Waiting for each reply
// brings errors back and keeps the events in order.
Result<> PortalInput::notifyKey(PortalLink& link, const std::string& session, unsigned long keysym, bool down) {
  const auto state = static_cast<guint32>(down ? 1 : 0);
  Result<Variant> sent = fail("");
  if (auto code = inputCodeForKeysym(keysym)) {
    sent = link.call(PortalLink::kPath, kRemoteDesktop, "NotifyKeyboardKeycode",
                     g_variant_new("(o@a{sv}iu)", session.c_str(), noOptions(), static_cast<gint32>(*code), state),
                     nullptr, kCallLimit);
  } else {
    sent = link.call(PortalLink::kPath, kRemoteDesktop, "NotifyKeyboardKeysym",
                     g_variant_new("(o@a{sv}iu)", session.c_str(), noOptions(), static_cast<gint32>(keysym), state),
                     nullptr, kCallLimit);
  }
  return sent;
}

// Does not start a session itself: without one it fails with the last start's reason.
Result<> PortalInput::press(const KeyChord& chord) {
  std::shared_ptr<PortalLink> link;
  std::string session;
  {
    std::lock_guard lock(mu_);
    if (state_ != State::started) return fail(failure_.empty() ? sentenceFor(Outcome::noAnswer) : failure_);
    // Copies are taken so that mu_ is free during the calls and the hold, and a start() meanwhile
    // cannot take the link away.
    link = link_;
    session = session_;
  }
  std::lock_guard pressing(pressMu_);
  Result<> sent;
  const auto notify = [&](unsigned long keysym, bool down) {
    // After the first error the remaining events are skipped, which keeps that error for the log
    // and limits the wait to one call timeout.
    if (sent) sent = notifyKey(*link, session, keysym, down);
  };
  // With modifiers A, B and key K the order is A down, B down, K down, 10 ms, K up, B up, A up.
  for (unsigned long modifier : chord.modifiers) notify(modifier, true);
  notify(chord.keysym, true);
  std::this_thread::sleep_for(kHold);
  notify(chord.keysym, false);
  for (auto it = chord.modifiers.rbegin(); it != chord.modifiers.rend(); ++it) notify(*it, false);
  if (sent) return {};
  log_.write("a key press did not reach the desktop:", sent.error());
  std::lock_guard lock(mu_);
  // Only the session this press used is given up; if another start has replaced it meanwhile, the
  // new one stays.
  if (session_ == session && state_ == State::started) state_ = State::idle;
  return fail("the desktop stopped taking key presses from Orvane: press the key again to start anew");
}

}  // namespace orv::linux_backend

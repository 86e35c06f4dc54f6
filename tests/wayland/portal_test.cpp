// Key presses in a Wayland session through the desktop's RemoteDesktop
// portal: the real Linux backend against a recording stand-in portal
// (fake_portal.py) on a private session bus, with an X display (Xvfb) for the
// clipboard and the fallback to XTest.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <boost/json.hpp>

#include <chrono>
#include <iostream>
#include <thread>

#include "app/app.hpp"
#include "core/json.hpp"
#include "os/process.hpp"
#include "platform/linux/backend.hpp"
#include "server/routes.hpp"
#include "unit/test_support.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace orv::test {

namespace {

namespace lb = linux_backend;
using namespace std::chrono_literals;

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kControl = "org.orvane.test.FakePortal";

// The static keeps one connection for the whole test program. The lookup's error is dropped, so
// without a session bus this is null, which SetUp turns into a skip.
GDBusConnection* bus() {
  static GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return connection;
}

// Asks the bus itself who owns the name, which does not start a portal the way a call to the
// portal's own name could. A failed call or a two second timeout reads as no portal.
bool portalOnBus() {
  GVariant* reply = g_dbus_connection_call_sync(bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kPortal),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// The condition is tried before the clock is read, so it runs at least once even with a limit of
// zero. A slow condition can overrun the limit, since time is checked only between tries.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Calls the stand-in portal's control interface; the reply's first text, if any.
std::string control(const char* method, GVariant* args = nullptr) {
  GError* error = nullptr;
  // The call takes over the floating args, so callers build them inline and never free them. No
  // reply type is demanded, because some methods answer with a text and others need not.
  GVariant* reply = g_dbus_connection_call_sync(bus(), kPortal, "/org/orvane/test", kControl, method, args, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) {
    ADD_FAILURE() << method << ": " << error->message;
    g_error_free(error);
    return "";
  }
  std::string text;
  // The format "&s" lends a pointer into the reply, so the text has to be copied before the reply
  // is released.
  if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(s)"))) {
    const gchar* value = nullptr;
    g_variant_get(reply, "(&s)", &value);
    text = value;
  }
  g_variant_unref(reply);
  return text;
}

struct PortalSetting {
  unsigned version = 1;
  unsigned devices = 7;
  std::string consent = "allow";
  unsigned delay = 0;
};

// Sends all four values each time, so a later call that names only the consent also puts version,
// devices and delay back to their defaults.
void configure(const PortalSetting& s) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "version", g_variant_new_uint32(s.version));
  g_variant_builder_add(&b, "{sv}", "devices", g_variant_new_uint32(s.devices));
  g_variant_builder_add(&b, "{sv}", "consent", g_variant_new_string(s.consent.c_str()));
  g_variant_builder_add(&b, "{sv}", "delay", g_variant_new_uint32(s.delay));
  control("Configure", g_variant_new("(@a{sv})", g_variant_builder_end(&b)));
}

// One key event the portal was told of: a keysym, or a Linux input code (negative).
struct Event {
  // The sign tells the two kinds apart, so both fit in one list and compare directly: XK_a is
  // 0x61, while input code 183 is held as -183.
  long key;
  bool down;
  bool operator==(const Event&) const = default;
};

// Used by failure messages. Numbers are in hex, with v for down and ^ for up: a press of XK_a
// prints as 61v and input code 183 as "code b7v". The stream is set back to decimal afterwards.
std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << (e.key < 0 ? "code " : "") << std::hex << (e.key < 0 ? -e.key : e.key) << std::dec
            << (e.down ? "v" : "^");
}

// The events of a key held with modifiers, in the order they are sent.
std::vector<Event> chord(long key, std::vector<long> modifiers = {}) {
  // Modifiers go down in the given order and come up in reverse. Control and Shift with a gives
  // six events: Control down, Shift down, a down, a up, Shift up, Control up.
  std::vector<Event> events;
  for (long m : modifiers) events.push_back({m, true});
  events.push_back({key, true});
  events.push_back({key, false});
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) events.push_back({*it, false});
  return events;
}

}  // namespace

// The program's services on the real Linux backend in a Wayland session,
// with a stand-in portal started for each test unless it says otherwise.
class Portal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bus()) GTEST_SKIP() << "needs a session bus (run inside dbus-run-session)";
    // A portal already owning the name would receive this test's commands, and its earlier calls
    // would be counted as ours.
    ASSERT_FALSE(portalOnBus()) << "a portal already runs on this bus";
  }

  // Some tests also call this between the turns of a loop, so it has to work when repeated:
  // resetting empty pointers does nothing, and Quit is sent only while the name is owned. Waiting
  // for the name to go keeps the next portal from meeting the old one.
  void TearDown() override {
    stopServices();
    if (portalOnBus()) control("Quit");
    EXPECT_TRUE(waitUntil([] { return !portalOnBus(); }));
  }

  void startPortal(const PortalSetting& setting = {}) {
    auto started = os::startProcess({.program = "/usr/bin/python3",
                                     .args = {ORV_SOURCE_DIR "/tests/wayland/fake_portal.py"}});
    ASSERT_TRUE(started) << started.error();
    // The process needs time to claim its name, and the control call in configure would fail
    // before that.
    ASSERT_TRUE(waitUntil(portalOnBus)) << "the stand-in portal never came";
    configure(setting);
  }

  // Orvane as it starts: the settings loaded, the log open, input prepared.
  void startServices(std::chrono::milliseconds answerLimit = 5s) {
    // The platform comes first because the app is built on it. The data folder is not renewed
    // here, so a second start loads what the first one saved. Call stopServices before starting
    // again, or the old platform would be destroyed under a living app.
    platform = lb::makeLinuxPlatform({.answerLimit = answerLimit});
    app = std::make_unique<App>(AppSetup{*platform, clock, log, data.path(), data.path()});
    ASSERT_TRUE(app->load());
    ASSERT_TRUE(log.open(data / "helper.log"));
    app->prepareInput();
  }

  void stopServices() {
    // The app uses the platform, so it has to go first.
    app.reset();
    platform.reset();
  }

  Keyboard& keyboard() { return app->keyboard(); }

  // The calls the portal has recorded, all of them or those of one method. A reply that is not a
  // JSON array yields an empty list.
  boost::json::array calls(const std::string& method = "") {
    auto all = json::parse(control("Calls"));
    boost::json::array picked;
    if (!all || !all->is_array()) return picked;
    for (auto& c : all->as_array()) {
      if (method.empty() || c.at("method").as_string() == method) picked.push_back(c);
    }
    return picked;
  }

  // Picks the recorded calls that carry a state, where 1 means down, and negates input codes to
  // match Event. The list covers everything since the portal started, so tests that press more
  // than once compare only its tail.
  std::vector<Event> typed() {
    std::vector<Event> events;
    for (auto& c : calls()) {
      const auto& o = c.as_object();
      if (!o.contains("state")) continue;
      const bool down = o.at("state").as_int64() == 1;
      if (o.contains("keysym")) events.push_back({static_cast<long>(o.at("keysym").as_int64()), down});
      if (o.contains("keycode")) events.push_back({-static_cast<long>(o.at("keycode").as_int64()), down});
    }
    return events;
  }

  // Runs the route's handler directly, with no HTTP server, as a request from the same computer.
  // An unknown path or a body that is no object gives an empty object, on which at() then throws
  // and fails the test.
  boost::json::object answer(const std::string& path, const std::string& method = "GET") {
    Routes routes = app->routes({});
    const Route* route = routes.find(path);
    if (!route) return {};
    Request request{.method = method, .path = path, .peerLoopback = true};
    auto v = json::parse(route->handle(request).body);
    return v && v->is_object() ? v->as_object() : boost::json::object{};
  }

  std::string logText() { return readText(data / "helper.log"); }
  std::string settingsText() { return readText(data / "settings.json"); }
  // Reads the token from memory, whereas settingsText shows what reached the disk. Tests look at
  // both to tell a kept token from a saved one.
  std::string storedToken() { return app->store().settingsCopy().inputToken; }

  // Member order matters from here on. The environment is set before any platform is created and
  // restored after the last one is gone, and the app, declared last, is destroyed before the
  // platform, log, clock and folder it uses.
  ScopedEnv session{"XDG_SESSION_TYPE", "wayland"};
  ScopedEnv waylandDisplay{"WAYLAND_DISPLAY", "orvane-test-wayland"};
  TempDir data;
  SystemClock clock;
  Log log{clock};
  std::unique_ptr<Platform> platform;
  std::unique_ptr<App> app;
};

TEST_F(Portal, KeysMediaKeysAndTextGoThroughOneSession) {
  startPortal();
  startServices();
  // Before the first press nothing has asked the desktop.
  EXPECT_FALSE(platform->inputAllowed(false));
  // Asking whether input is allowed must not open a session by itself, or the user would see a
  // dialog without having pressed a key.
  EXPECT_TRUE(calls("CreateSession").empty());

  // Each case pairs a press with the exact events expected. On Linux "cmd" becomes Control, except
  // that cmd+ctrl+q, the Mac's lock screen keys, becomes Super+L. Modifier names are taken in
  // either case. Text arrives as one Control+V, not as letters.
  struct Case {
    std::string what;
    std::function<Result<>()> press;
    std::vector<Event> events;
  } cases[] = {
      {"cmd+shift+a", [&] { return keyboard().pressKey("a", {"cmd", "SHIFT"}); },
       chord(XK_a, {XK_Control_L, XK_Shift_L})},
      {"ctrl+option+c", [&] { return keyboard().pressKey("c", {"ctrl", "option"}); },
       chord(XK_c, {XK_Control_L, XK_Alt_L})},
      {"left with shift", [&] { return keyboard().pressKey("left", {"shift"}); }, chord(XK_Left, {XK_Shift_L})},
      {"up", [&] { return keyboard().pressKey("up", {}); }, chord(XK_Up)},
      {"return", [&] { return keyboard().pressKey("return", {}); }, chord(XK_Return)},
      {"f5", [&] { return keyboard().pressKey("f5", {}); }, chord(XK_F5)},
      {"f13 by its input code", [&] { return keyboard().pressKey("f13", {}); }, chord(-183)},
      {"lock screen", [&] { return keyboard().pressKey("q", {"cmd", "ctrl"}); }, chord(XK_l, {XK_Super_L})},
      {"volume up", [&] { return keyboard().pressMediaKey("volup"); }, chord(XF86XK_AudioRaiseVolume)},
      {"play", [&] { return keyboard().pressMediaKey("play"); }, chord(XF86XK_AudioPlay)},
      {"text", [&] { return keyboard().typeText("Grüße ✓"); }, chord(XK_v, {XK_Control_L})},
  };
  // Counts the events already checked. The first case yields six, so the second compares from
  // index 6 on. The size check in the loop keeps that start inside the list.
  std::size_t before = 0;
  for (const auto& c : cases) {
    auto pressed = c.press();
    ASSERT_TRUE(pressed) << c.what << ": " << pressed.error();
    auto events = typed();
    ASSERT_GE(events.size(), before) << c.what;
    EXPECT_EQ(std::vector<Event>(events.begin() + static_cast<long>(before), events.end()), c.events) << c.what;
    before = events.size();
  }
  // The text went through the clipboard (XWayland's here) and is pasted.
  EXPECT_EQ(lb::clipboardText(), "Grüße ✓");
  EXPECT_TRUE(platform->inputAllowed(false));

  // One session for all of it; portal 1.16 gets no persistence options.
  EXPECT_EQ(calls("CreateSession").size(), 1u);
  EXPECT_EQ(calls("Start").size(), 1u);
  auto selected = calls("SelectDevices");
  ASSERT_EQ(selected.size(), 1u);
  const auto& options = selected[0].at("options").as_object();
  // Type 1 is the keyboard alone, though this portal also offers a pointer and a touchscreen.
  EXPECT_EQ(options.at("types").as_int64(), 1);
  EXPECT_FALSE(options.contains("persist_mode"));
  EXPECT_FALSE(options.contains("restore_token"));
  // With no persistence asked for, there is no token to keep, and the settings file must not
  // mention one.
  EXPECT_EQ(settingsText().find("inputToken"), std::string::npos);

  // How long a press takes through the portal (10 ms of it the key is held).
  const auto start = std::chrono::steady_clock::now();
  // The time is only printed, not checked, so a slow machine cannot fail the test here.
  constexpr int kPresses = 20;
  for (int i = 0; i < kPresses; ++i) ASSERT_TRUE(keyboard().pressKey("x", {"cmd"}));
  const auto each = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start) / kPresses;
  std::cout << "a press with one modifier through the stand-in portal: " << each.count() << " ms\n";
}

TEST_F(Portal, AVersion2DesktopAsksOnceAcrossStarts) {
  startPortal({.version = 2});
  startServices();
  ASSERT_TRUE(keyboard().pressKey("a", {}));
  auto first = calls("SelectDevices");
  ASSERT_EQ(first.size(), 1u);
  // Mode 2 asks the desktop to keep the consent until the user revokes it. The first start has no
  // token yet, so it must not send one.
  EXPECT_EQ(first[0].at("options").at("persist_mode").as_int64(), 2);
  EXPECT_FALSE(first[0].at("options").as_object().contains("restore_token"));
  const std::string token = storedToken();
  ASSERT_FALSE(token.empty());
  EXPECT_NE(settingsText().find("\"inputToken\": \"" + token + "\""), std::string::npos);

  // The next start of Orvane gives the kept token back, and keeps the new one.
  stopServices();
  // The portal keeps running across this restart, so its list still holds the first start's calls
  // and the new request is at index 1.
  startServices();
  ASSERT_TRUE(keyboard().pressKey("b", {}));
  auto second = calls("SelectDevices");
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[1].at("options").at("restore_token").as_string(), token);
  EXPECT_FALSE(storedToken().empty());
  // The portal hands out a new token for each session, so the stored one has to be replaced.
  // Neither may show up in the log.
  EXPECT_NE(storedToken(), token);
  EXPECT_EQ(logText().find(token), std::string::npos);
  EXPECT_EQ(logText().find(storedToken()), std::string::npos);
}

TEST_F(Portal, ATokenTheDesktopRefusesIsDroppedAndTheUserAskedOnce) {
  startPortal({.version = 2});
  startServices();
  // The services have already loaded their settings, so the token is placed in memory as well as
  // on disk, before the first press opens a session.
  ASSERT_TRUE(app->store().update([](Store::Locked& l) {
    l.settings.inputToken = "a-token-of-another-desktop";
    return l.saveSettings();
  }));
  ASSERT_TRUE(keyboard().pressKey("a", {}));
  auto selected = calls("SelectDevices");
  // The first request offers the token and is turned down, the second goes without it. Only one
  // Start follows, so the user sees a single dialog.
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(selected[0].at("options").at("restore_token").as_string(), "a-token-of-another-desktop");
  EXPECT_FALSE(selected[1].at("options").as_object().contains("restore_token"));
  EXPECT_EQ(calls("Start").size(), 1u);
  EXPECT_EQ(typed(), chord(XK_a));
  EXPECT_NE(storedToken(), "a-token-of-another-desktop");
  EXPECT_NE(logText().find("did not take the kept consent"), std::string::npos) << logText();
  EXPECT_EQ(logText().find("a-token-of-another-desktop"), std::string::npos);
}

TEST_F(Portal, ARefusalFailsThePressAndTypesNothingTheNextPressAsksAgain) {
  const std::pair<std::string, std::string> cases[] = {{"refuse", "choose Share"},
                                                       {"no-keyboard", "allow the keyboard"}};
  for (const auto& [consent, words] : cases) {
    SCOPED_TRACE(consent);
    startPortal({.consent = consent});
    startServices();
    auto pressed = keyboard().pressKey("a", {"cmd"});
    ASSERT_FALSE(pressed);
    EXPECT_NE(pressed.error().find(words), std::string::npos) << pressed.error();
    EXPECT_EQ(pressed.error(), platform->inputRefusedSentence());
    // Typing text is refused in the same way as a key, and it asks the desktop once more, which
    // makes the second of the three Starts counted below.
    EXPECT_FALSE(keyboard().typeText("secret"));
    EXPECT_TRUE(typed().empty());
    EXPECT_FALSE(platform->inputAllowed(false));
    EXPECT_FALSE(calls("Close").empty()) << "the refused session stays open";

    configure({.consent = "allow"});
    ASSERT_TRUE(keyboard().pressKey("a", {"cmd"}));
    // An exact match also shows that the refused presses were not kept back and sent once consent
    // came.
    EXPECT_EQ(typed(), chord(XK_a, {XK_Control_L}));
    EXPECT_EQ(calls("Start").size(), 3u);  // each press asked
    // Ends this turn's portal and services so that the next consent starts with an empty call
    // list. The framework runs it once more at the end.
    TearDown();
  }
}

TEST_F(Portal, AfterTheDesktopClosesTheSessionTheNextPressStartsANewOne) {
  startPortal();
  startServices();
  ASSERT_TRUE(keyboard().pressKey("a", {}));
  control("CloseSessions");
  // The news of the closed session arrives on its own time. Without this wait the next press could
  // still be sent into the old session.
  ASSERT_TRUE(waitUntil([&] { return !platform->inputAllowed(false); }));
  ASSERT_TRUE(keyboard().pressKey("b", {}));
  EXPECT_EQ(calls("CreateSession").size(), 2u);
  auto events = typed();
  ASSERT_EQ(events.size(), 4u);
  // Events 0 and 1 belong to the first press, so the second press is the pair from index 2.
  EXPECT_EQ(std::vector<Event>(events.begin() + 2, events.end()), chord(XK_b));
  EXPECT_NE(logText().find("ended Orvane's key press session"), std::string::npos) << logText();
}

TEST_F(Portal, PressesWaitForTheAnswerAndShareOneSession) {
  startPortal({.delay = 700});
  startServices();
  std::vector<Result<>> results(3, Result<>());
  {
    // Leaving the inner block joins the threads, so the results are complete before they are read.
    // Each thread writes only its own element of a vector that no longer grows.
    std::vector<std::jthread> presses;
    for (std::size_t i = 0; i < results.size(); ++i)
      presses.emplace_back([&, i] { results[i] = keyboard().pressKey("a", {}); });
  }
  for (const auto& r : results) EXPECT_TRUE(r) << r.error();
  EXPECT_EQ(calls("CreateSession").size(), 1u);
  // Three presses of one down and one up each: none was lost while the consent was pending.
  EXPECT_EQ(typed().size(), 6u);
}

TEST_F(Portal, APortalThatNeverAnswersFailsThePressInTimeAndIsAskedAgain) {
  startPortal({.consent = "never"});
  // A limit of 2 seconds instead of the usual 5 keeps the test short. The bounds below check that
  // the press waits the full limit but ends well before 8 seconds.
  startServices(2s);
  const auto start = std::chrono::steady_clock::now();
  auto pressed = keyboard().pressKey("a", {});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(pressed);
  EXPECT_NE(pressed.error().find("did not answer"), std::string::npos) << pressed.error();
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 8s);
  EXPECT_TRUE(typed().empty());
  // Closing the session may reach the portal after the press has returned, hence the wait.
  EXPECT_TRUE(waitUntil([&] { return !calls("Close").empty(); })) << "the unanswered session stays open";

  configure({.consent = "allow"});
  ASSERT_TRUE(keyboard().pressKey("a", {}));
  EXPECT_EQ(typed(), chord(XK_a));
}

TEST_F(Portal, TheSetupPageAsksForConsentAndShowsIt) {
  startPortal();
  startServices();
  ASSERT_TRUE(waitUntil([&] { return platform->inputNeedsConsent(); }));  // once the portal told what it offers
  auto setup = answer("/api/setup");
  // Consent still to be given and a limit on key presses are separate reports: here the portal
  // offers a keyboard, so the page shows the first and leaves out the second.
  EXPECT_EQ(setup.at("inputConsent").as_bool(), true);
  EXPECT_EQ(setup.at("accessibility").as_bool(), false);
  EXPECT_FALSE(setup.contains("inputLimit"));
  // The setup page's button starts the session: the desktop shows its dialog.
  EXPECT_EQ(answer("/api/accessibility", "POST").at("ok").as_bool(), true);
  EXPECT_EQ(calls("Start").size(), 1u);
  EXPECT_EQ(answer("/api/setup").at("accessibility").as_bool(), true);
  // Profiles cannot follow the app in front, and the editor learns why.
  EXPECT_NE(std::string(answer("/api/deck").at("frontLimit").as_string()).find("Wayland"), std::string::npos);
  // The app in front is reported with an empty name, in line with the limit the editor is told
  // about.
  EXPECT_EQ(platform->frontApp().name, "");
}

TEST_F(Portal, WithoutAPortalKeyboardKeysGoThroughXTestAndTheLimitIsSaid) {
  // An empty setting means no portal is started at all. The other portal offers only a pointer, so
  // it is there but of no use for keys.
  const std::pair<std::string, std::optional<PortalSetting>> cases[] = {
      {"no portal", std::nullopt}, {"a portal without a keyboard", PortalSetting{.devices = 2}}};
  for (const auto& [name, setting] : cases) {
    SCOPED_TRACE(name);
    if (setting) startPortal(*setting);
    startServices();
    EXPECT_TRUE(keyboard().pressKey("a", {}));  // XTest on the X display
    auto setup = answer("/api/setup");
    EXPECT_EQ(setup.at("inputLimit").as_string(), "Key presses reach only X11 apps in this session");
    EXPECT_FALSE(setup.contains("inputConsent"));
    // XTest needs no consent, so access counts as given and the page has nothing to ask for.
    EXPECT_EQ(setup.at("accessibility").as_bool(), true);
    const std::string text = logText();
    const std::string line = "key presses reach only X11 apps in this Wayland session";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    // The first and last place of the sentence are the same only if it occurs once.
    EXPECT_EQ(text.find(line), text.rfind(line)) << "said more than once";
    // The recorded calls can be read only while a portal runs. The one without a keyboard must not
    // even be asked for a session.
    if (setting) {
      EXPECT_TRUE(typed().empty());
      EXPECT_TRUE(calls("CreateSession").empty());
    }
    TearDown();
    // Both turns share one data folder, so the first turn's line would otherwise be counted again
    // in the second.
    std::filesystem::remove(data / "helper.log");
  }
}

}  // namespace orv::test

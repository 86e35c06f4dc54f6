// Key and media key presses through XTest on the X display, as the keysyms
// and modifier keys that keysyms.cpp gives for the macOS codes and flags.

#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/backend.hpp"
#include "platform/linux/x_display.hpp"

// X headers last: their macros (Bool, None, Status) would clash with the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace orv::linux_backend {

namespace {

constexpr auto kHold = std::chrono::milliseconds(10);

// Our own connection to the display, used by one caller at a time.
std::mutex displayMu;
Display* display = nullptr;

XErrorHandler previousHandler = nullptr;
// Keysyms bound by us to spare key codes (see keycodeFor).
std::map<KeySym, KeyCode> added;

// Errors on our connection (a window that closed while we read it) are not
// fatal; errors on other connections go to the handler that was there before.
int ignoreErrorsOnOurs(Display* d, XErrorEvent* e) {
  if (d == display) return 0;
  return previousHandler ? previousHandler(d, e) : 0;
}

// The display, opened on first use; null when there is none. Caller holds displayMu.
Display* openDisplay() {
  if (display) return display;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return nullptr;
  int event, error, major, minor;
  if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
    XCloseDisplay(d);
    return nullptr;
  }
  display = d;
  static std::once_flag handlerOnce;
  std::call_once(handlerOnce, [] { previousHandler = XSetErrorHandler(ignoreErrorsOnOurs); });
  return display;
}

// A key code for the keysym. A keysym the keyboard map lacks (F13 and up, the
// media keys on some maps) is bound to a key code that has no symbols. The
// binding stays, so a program that reads the key late still sees its symbol
// and the next press finds it at once.
KeyCode keycodeFor(Display* d, KeySym sym, bool& isNew) {
  if (KeyCode kc = XKeysymToKeycode(d, sym)) return kc;
  // Xlib's own copy of the map does not see our additions: look them up
  // directly, and use one only while the server still has it.
  if (auto it = added.find(sym); it != added.end()) {
    int perCode = 0;
    KeySym* now = XGetKeyboardMapping(d, it->second, 1, &perCode);
    const bool kept = now && perCode > 0 && now[0] == sym;
    if (now) XFree(now);
    if (kept) return it->second;
    added.erase(it);
  }
  int minKc = 0, maxKc = 0;
  XDisplayKeycodes(d, &minKc, &maxKc);
  int perCode = 0;
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(minKc), maxKc - minKc + 1, &perCode);
  if (!map) return 0;
  KeyCode free = 0;
  for (int kc = maxKc; kc >= minKc && !free; --kc) {
    bool empty = true;
    for (int i = 0; i < perCode; ++i) empty = empty && map[(kc - minKc) * perCode + i] == NoSymbol;
    if (empty) free = static_cast<KeyCode>(kc);
  }
  XFree(map);
  if (!free) return 0;
  KeySym syms[2] = {sym, sym};
  XChangeKeyboardMapping(d, free, 2, syms, 1);
  XSync(d, False);
  added[sym] = free;
  isNew = true;
  return free;
}

// The keypad's digits and point, which type navigation keys while Num Lock is off.
bool isKeypadDigit(KeySym sym) { return (sym >= XK_KP_0 && sym <= XK_KP_9) || sym == XK_KP_Decimal; }

// The Num Lock modifier when it is off now; 0 when it is on or unknown.
unsigned numLockOff(Display* d) {
  XkbStateRec state{};
  if (XkbGetState(d, XkbUseCoreKbd, &state) != Success) return 0;
  const unsigned mask = XkbKeysymToModifiers(d, XK_Num_Lock);
  return (state.locked_mods & mask) ? 0 : mask;
}

// Presses the modifiers, then the key; 10 ms later releases them in reverse.
void press(Display* d, KeySym sym, const std::vector<KeySym>& mods) {
  // A keypad digit types its digit, as on the Mac: Num Lock is turned on
  // around the press when it is off.
  bool isNew = false;
  const KeyCode key = keycodeFor(d, sym, isNew);
  if (!key) return;
  const unsigned numLock = isKeypadDigit(sym) ? numLockOff(d) : 0;
  if (numLock) XkbLockModifiers(d, XkbUseCoreKbd, numLock, numLock);
  std::vector<KeyCode> held;
  for (KeySym m : mods) {
    if (KeyCode kc = XKeysymToKeycode(d, m)) held.push_back(kc);
  }
  if (isNew) std::this_thread::sleep_for(kHold);  // let clients see the new map first
  for (KeyCode kc : held) XTestFakeKeyEvent(d, kc, True, CurrentTime);
  XTestFakeKeyEvent(d, key, True, CurrentTime);
  XSync(d, False);
  std::this_thread::sleep_for(kHold);
  XTestFakeKeyEvent(d, key, False, CurrentTime);
  for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
  if (numLock) XkbLockModifiers(d, XkbUseCoreKbd, numLock, 0);
  XSync(d, False);
}

}  // namespace

bool withDisplay(const std::function<void(Display*)>& work) {
  std::lock_guard lock(displayMu);
  Display* d = openDisplay();
  if (!d) return false;
  work(d);
  return true;
}

bool displayAvailable() {
  return withDisplay([](Display*) {});
}

void postKey(int macCode, std::uint64_t macFlags) {
  auto chord = chordForMacKey(macCode, macFlags);
  if (!chord) return;
  const std::vector<KeySym> mods(chord->modifiers.begin(), chord->modifiers.end());
  withDisplay([&](Display* d) { press(d, chord->keysym, mods); });
}

void postMedia(int macMediaCode) {
  auto sym = keysymForMacMedia(macMediaCode);
  if (!sym) return;
  withDisplay([&](Display* d) { press(d, *sym, {}); });
}

}  // namespace orv::linux_backend

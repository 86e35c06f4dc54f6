// Key and media key presses through XTest on the X display. The portable code
// speaks macOS key codes and flags; they are translated to X keysyms and the
// X modifier keys here.

#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/backend.hpp"
#include "platform/linux/x_display.hpp"

// X headers last: their macros (Bool, None, Status) would clash with the headers above.
#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace orv::linux_backend {

namespace {

// macOS virtual key codes to X keysyms.
const std::map<int, KeySym>& keysyms() {
  static const std::map<int, KeySym> t = {
      // letters
      {0, XK_a}, {11, XK_b}, {8, XK_c}, {2, XK_d}, {14, XK_e}, {3, XK_f}, {5, XK_g}, {4, XK_h}, {34, XK_i},
      {38, XK_j}, {40, XK_k}, {37, XK_l}, {46, XK_m}, {45, XK_n}, {31, XK_o}, {35, XK_p}, {12, XK_q},
      {15, XK_r}, {1, XK_s}, {17, XK_t}, {32, XK_u}, {9, XK_v}, {13, XK_w}, {7, XK_x}, {16, XK_y}, {6, XK_z},
      // digits
      {29, XK_0}, {18, XK_1}, {19, XK_2}, {20, XK_3}, {21, XK_4}, {23, XK_5}, {22, XK_6}, {26, XK_7},
      {28, XK_8}, {25, XK_9},
      // punctuation
      {24, XK_equal}, {27, XK_minus}, {30, XK_bracketright}, {33, XK_bracketleft}, {39, XK_apostrophe},
      {41, XK_semicolon}, {42, XK_backslash}, {43, XK_comma}, {44, XK_slash}, {47, XK_period}, {50, XK_grave},
      // editing
      {36, XK_Return}, {48, XK_Tab}, {49, XK_space}, {51, XK_BackSpace}, {117, XK_Delete}, {53, XK_Escape},
      // navigation; the Mac's Help key sits where Insert is on other keyboards
      {115, XK_Home}, {119, XK_End}, {116, XK_Prior}, {121, XK_Next}, {114, XK_Insert},
      {123, XK_Left}, {124, XK_Right}, {125, XK_Down}, {126, XK_Up},
      // function keys
      {122, XK_F1}, {120, XK_F2}, {99, XK_F3}, {118, XK_F4}, {96, XK_F5}, {97, XK_F6}, {98, XK_F7},
      {100, XK_F8}, {101, XK_F9}, {109, XK_F10}, {103, XK_F11}, {111, XK_F12}, {105, XK_F13},
      {107, XK_F14}, {113, XK_F15}, {106, XK_F16}, {64, XK_F17}, {79, XK_F18}, {80, XK_F19}, {90, XK_F20},
      // keypad
      {82, XK_KP_0}, {83, XK_KP_1}, {84, XK_KP_2}, {85, XK_KP_3}, {86, XK_KP_4}, {87, XK_KP_5},
      {88, XK_KP_6}, {89, XK_KP_7}, {91, XK_KP_8}, {92, XK_KP_9}, {65, XK_KP_Decimal}, {67, XK_KP_Multiply},
      {69, XK_KP_Add}, {75, XK_KP_Divide}, {76, XK_KP_Enter}, {78, XK_KP_Subtract}, {81, XK_KP_Equal},
      {71, XK_Clear},
  };
  return t;
}

// macOS media key codes to the XF86 audio keysyms.
const std::map<int, KeySym>& mediaKeysyms() {
  static const std::map<int, KeySym> t = {
      {0, XF86XK_AudioRaiseVolume}, {1, XF86XK_AudioLowerVolume}, {7, XF86XK_AudioMute},
      {16, XF86XK_AudioPlay},       {17, XF86XK_AudioNext},       {18, XF86XK_AudioPrev},
  };
  return t;
}

constexpr std::uint64_t kShift = 0x20000, kControl = 0x40000, kOption = 0x80000, kCommand = 0x100000;
constexpr int kCodeQ = 12;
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

std::optional<unsigned long> keysymForMacKey(int macCode) {
  auto it = keysyms().find(macCode);
  if (it == keysyms().end()) return std::nullopt;
  return it->second;
}

bool displayAvailable() {
  return withDisplay([](Display*) {});
}

void postKey(int macCode, std::uint64_t macFlags) {
  // The lock-screen chord of the Mac locks the screen here too, never quitting the front app.
  if (macCode == kCodeQ && (macFlags & kCommand) && (macFlags & kControl)) {
    withDisplay([](Display* d) { press(d, XK_l, {XK_Super_L}); });
    return;
  }
  auto sym = keysymForMacKey(macCode);
  if (!sym) return;
  // Command is the primary shortcut key, which is Control here. The arrow
  // keys' numeric-pad and function flags have no X counterpart.
  std::vector<KeySym> mods;
  if (macFlags & (kCommand | kControl)) mods.push_back(XK_Control_L);
  if (macFlags & kOption) mods.push_back(XK_Alt_L);
  if (macFlags & kShift) mods.push_back(XK_Shift_L);
  withDisplay([&](Display* d) { press(d, *sym, mods); });
}

void postMedia(int macMediaCode) {
  auto it = mediaKeysyms().find(macMediaCode);
  if (it == mediaKeysyms().end()) return;
  withDisplay([&](Display* d) { press(d, it->second, {}); });
}

}  // namespace orv::linux_backend

// What a macOS key press is on a Linux desktop: X keysyms for keys and media
// keys, the modifier keys held around them, and the Linux input codes of the
// keys a keyboard layout may lack. Shared by every input backend.
#include <map>

#include "platform/linux/backend.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace orv::linux_backend {

namespace {

// macOS virtual key codes to X keysyms.
const std::map<int, unsigned long>& keysyms() {
  static const std::map<int, unsigned long> t = {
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
const std::map<int, unsigned long>& mediaKeysyms() {
  static const std::map<int, unsigned long> t = {
      {0, XF86XK_AudioRaiseVolume}, {1, XF86XK_AudioLowerVolume}, {7, XF86XK_AudioMute},
      {16, XF86XK_AudioPlay},       {17, XF86XK_AudioNext},       {18, XF86XK_AudioPrev},
  };
  return t;
}

constexpr std::uint64_t kShift = 0x20000, kControl = 0x40000, kOption = 0x80000, kCommand = 0x100000;
constexpr int kCodeQ = 12;

// Linux input codes (linux/input-event-codes.h) of F13 to F20: the usual
// layouts bind other symbols to these keys, so their keysyms cannot be typed.
const std::map<unsigned long, int>& inputCodes() {
  static const std::map<unsigned long, int> t = {
      {XK_F13, 183}, {XK_F14, 184}, {XK_F15, 185}, {XK_F16, 186},
      {XK_F17, 187}, {XK_F18, 188}, {XK_F19, 189}, {XK_F20, 190},
  };
  return t;
}

}  // namespace

std::optional<unsigned long> keysymForMacKey(int macCode) {
  auto it = keysyms().find(macCode);
  if (it == keysyms().end()) return std::nullopt;
  return it->second;
}

std::optional<unsigned long> keysymForMacMedia(int macMediaCode) {
  auto it = mediaKeysyms().find(macMediaCode);
  if (it == mediaKeysyms().end()) return std::nullopt;
  return it->second;
}

std::optional<KeyChord> chordForMacKey(int macCode, std::uint64_t macFlags) {
  // The lock-screen chord of the Mac locks the screen here too, never quitting the front app.
  if (macCode == kCodeQ && (macFlags & kCommand) && (macFlags & kControl)) return KeyChord{XK_l, {XK_Super_L}};
  auto sym = keysymForMacKey(macCode);
  if (!sym) return std::nullopt;
  // Command is the primary shortcut key, which is Control here. The arrow
  // keys' numeric-pad and function flags have no counterpart.
  KeyChord chord{*sym, {}};
  if (macFlags & (kCommand | kControl)) chord.modifiers.push_back(XK_Control_L);
  if (macFlags & kOption) chord.modifiers.push_back(XK_Alt_L);
  if (macFlags & kShift) chord.modifiers.push_back(XK_Shift_L);
  return chord;
}

std::optional<int> inputCodeForKeysym(unsigned long keysym) {
  auto it = inputCodes().find(keysym);
  if (it == inputCodes().end()) return std::nullopt;
  return it->second;
}

}  // namespace orv::linux_backend

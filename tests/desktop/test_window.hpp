#pragma once
// A small X window for the desktop tests: it has the keyboard focus, records
// the keys it receives and pastes the clipboard when it gets Control+V, as an
// editor would.
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orv::test {

struct Press {
  KeySym sym0, sym1;  // the key's symbols without and with Shift
  unsigned state;     // modifier mask at the press
  KeySym typed;       // the symbol the key gives with those modifiers
  bool is(KeySym s) const { return sym0 == s || sym1 == s; }
};

class TestWindow {
 public:
  explicit TestWindow(const char* wmClass = "OrvTest") {
    d_ = XOpenDisplay(nullptr);
    if (!d_) throw std::runtime_error("no display");
    win_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 300, 200, 0, 0, 0xffffff);
    XSelectInput(d_, win_, KeyPressMask | KeyReleaseMask | StructureNotifyMask | PropertyChangeMask);
    setClass(wmClass);
    XMapWindow(d_, win_);
    for (XEvent ev;;) {
      XNextEvent(d_, &ev);
      if (ev.type == MapNotify) break;
    }
    XSetInputFocus(d_, win_, RevertToParent, CurrentTime);
    XSync(d_, False);
    clipboard_ = XInternAtom(d_, "CLIPBOARD", False);
    utf8_ = XInternAtom(d_, "UTF8_STRING", False);
    prop_ = XInternAtom(d_, "ORV_PASTE", False);
  }
  ~TestWindow() {
    XDestroyWindow(d_, win_);
    XCloseDisplay(d_);
  }

  void setClass(const char* cls) {
    XClassHint hint{const_cast<char*>("window"), const_cast<char*>(cls)};
    XSetClassHint(d_, win_, &hint);
    XSync(d_, False);
  }

  // Acts as the window manager: reports this window (or none) as active.
  void setActive(bool active) {
    Atom prop = XInternAtom(d_, "_NET_ACTIVE_WINDOW", False);
    if (active) {
      Window w = win_;
      XChangeProperty(d_, DefaultRootWindow(d_), prop, XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&w), 1);
    } else {
      XDeleteProperty(d_, DefaultRootWindow(d_), prop);
    }
    XSync(d_, False);
  }

  // Handles events until the condition holds or 5 seconds pass.
  bool pumpUntil(const std::function<bool()>& cond) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!cond()) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (!XPending(d_)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      XEvent ev;
      XNextEvent(d_, &ev);
      handle(ev);
    }
    return true;
  }

  // Handles what has arrived within the next moment.
  void settle(std::chrono::milliseconds wait = std::chrono::milliseconds(150)) {
    const auto end = std::chrono::steady_clock::now() + wait;
    pumpUntil([&] { return std::chrono::steady_clock::now() > end; });
  }

  // The clipboard's text as a pasting program sees it; empty when none.
  std::string readClipboard() {
    requested_ = true;
    got_ = false;
    XConvertSelection(d_, clipboard_, utf8_, prop_, win_, CurrentTime);
    XFlush(d_);
    pumpUntil([&] { return got_; });
    return lastSelection_;
  }

  std::vector<Press> presses;
  std::vector<std::string> pasted;

 private:
  void handle(XEvent& ev) {
    if (ev.type == MappingNotify) {
      XRefreshKeyboardMapping(&ev.xmapping);
    } else if (ev.type == KeyPress) {
      KeySym typed = NoSymbol;
      char buf[16];
      XLookupString(&ev.xkey, buf, sizeof buf, &typed, nullptr);
      Press p{XLookupKeysym(&ev.xkey, 0), XLookupKeysym(&ev.xkey, 1), ev.xkey.state, typed};
      presses.push_back(p);
      if (p.is(XK_v) && (p.state & ControlMask)) {
        pasting_ = true;
        XConvertSelection(d_, clipboard_, utf8_, prop_, win_, ev.xkey.time);
        XFlush(d_);
      }
    } else if (ev.type == SelectionNotify) {
      lastSelection_.clear();
      if (ev.xselection.property != None) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(d_, win_, prop_, 0, 1 << 20, True, AnyPropertyType, &type, &format, &n, &after, &data);
        if (data) lastSelection_.assign(reinterpret_cast<char*>(data), n);
        if (data) XFree(data);
      }
      if (pasting_) pasted.push_back(lastSelection_);
      pasting_ = false;
      got_ = true;
    }
  }

  Display* d_;
  Window win_;
  Atom clipboard_, utf8_, prop_;
  bool pasting_ = false, requested_ = false, got_ = false;
  std::string lastSelection_;
};

}  // namespace orv::test

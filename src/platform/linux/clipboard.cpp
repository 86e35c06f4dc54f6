// The clipboard: through xclip where an X display is open (in a Wayland
// session the compositor bridges its clipboard and XWayland's), else through
// wl-copy and wl-paste.
#include <chrono>
#include <thread>

#include "platform/linux/backend.hpp"
#include "platform/linux/x_display.hpp"
#include "os/process.hpp"

// X headers last: their macros would clash with the headers above.
#include <X11/Xlib.h>

namespace orv::linux_backend {

namespace {

// The window that owns the clipboard now; 0 when none (or no display).
Window clipboardOwner() {
  Window owner = 0;
  withDisplay([&](Display* d) { owner = XGetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False)); });
  return owner;
}

constexpr auto kSettle = std::chrono::seconds(2);

std::string waylandClipboardText() {
  auto r = os::runProcess({.program = "wl-paste",
                       .args = {"--no-newline", "--type", "text"},
                       .limit = std::chrono::seconds(3)});
  return r.outcome ? r.out : "";
}

Result<> setWaylandClipboardText(const std::string& text) {
  // wl-copy leaves a helper behind that serves the text, like xclip.
  auto r = os::runProcess({.program = "wl-copy",
                       .args = {"--type", "text/plain;charset=utf-8"},
                       .input = text,
                       .limit = std::chrono::seconds(5),
                       .collect = false});
  if (!r.outcome) return r.outcome;
  // The helper takes the clipboard a moment later; the paste waits for it.
  const auto end = std::chrono::steady_clock::now() + kSettle;
  while (waylandClipboardText() != text && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return {};
}

}  // namespace

std::string clipboardText() {
  // A clipboard owner that does not answer must not hold up typing for long.
  if (!displayAvailable()) return waylandClipboardText();
  auto r = os::runProcess({.program = "xclip",
                       .args = {"-selection", "clipboard", "-o", "-t", "UTF8_STRING"},
                       .limit = std::chrono::seconds(3)});
  return r.outcome ? r.out : "";
}

Result<> setClipboardText(const std::string& text) {
  if (!displayAvailable()) return setWaylandClipboardText(text);
  const Window before = clipboardOwner();
  // xclip stays behind to serve the text until another program takes the
  // clipboard, so only xclip itself is waited for and its output not collected.
  auto r = os::runProcess({.program = "xclip",
                       .args = {"-selection", "clipboard", "-i"},
                       .input = text,
                       .limit = std::chrono::seconds(5),
                       .collect = false});
  if (!r.outcome) return r.outcome;
  // The helper xclip leaves behind takes the clipboard a moment after xclip
  // itself ends; a paste before that would find the old text or none.
  const auto end = std::chrono::steady_clock::now() + kSettle;
  for (Window now = clipboardOwner(); now == before || now == 0; now = clipboardOwner()) {
    if (std::chrono::steady_clock::now() > end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return {};
}

}  // namespace orv::linux_backend

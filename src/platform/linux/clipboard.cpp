// The clipboard through xclip.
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

}  // namespace

std::string clipboardText() {
  // A clipboard owner that does not answer must not hold up typing for long.
  auto r = os::runProcess({.program = "xclip",
                       .args = {"-selection", "clipboard", "-o", "-t", "UTF8_STRING"},
                       .limit = std::chrono::seconds(3)});
  return r.outcome ? r.out : "";
}

Result<> setClipboardText(const std::string& text) {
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
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (Window now = clipboardOwner(); now == before || now == 0; now = clipboardOwner()) {
    if (std::chrono::steady_clock::now() > end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return {};
}

}  // namespace orv::linux_backend

// Apps on the X desktop: the app in front, the installed apps and the chooser.

#include <algorithm>

#include "core/text.hpp"
#include "platform/linux/backend.hpp"
#include "platform/linux/desktop_files.hpp"
#include "platform/linux/x_display.hpp"
#include "os/process.hpp"

// X headers last: their macros (Bool, None, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orv::linux_backend {

namespace {

// The window the window manager reports as active; 0 when none.
Window activeWindow(Display* d) {
  Atom prop = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window w = 0;
  if (XGetWindowProperty(d, DefaultRootWindow(d), prop, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) == Success &&
      data && type == XA_WINDOW && format == 32 && count == 1) {
    w = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data) XFree(data);
  return w;
}

// The instance and class names of a window's WM_CLASS.
bool windowClass(Display* d, Window w, std::string& instance, std::string& cls) {
  XClassHint hint{};
  if (!XGetClassHint(d, w, &hint)) return false;
  if (hint.res_name) instance = hint.res_name;
  if (hint.res_class) cls = hint.res_class;
  XFree(hint.res_name);
  XFree(hint.res_class);
  return true;
}

// The installed app a window class belongs to: by StartupWMClass, else by the
// desktop file id (as "firefox.desktop" for class "firefox").
const DesktopEntry* matchApp(const std::vector<DesktopEntry>& apps, const std::string& instance,
                             const std::string& cls) {
  const std::string i = lowerASCII(instance), c = lowerASCII(cls);
  for (const auto& e : apps) {
    if (!e.wmClass.empty() && (lowerASCII(e.wmClass) == c || lowerASCII(e.wmClass) == i)) return &e;
  }
  for (const auto& e : apps) {
    std::string stem = lowerASCII(e.id.substr(0, e.id.size() - 8));  // without ".desktop"
    std::string last = stem.substr(stem.rfind('.') == std::string::npos ? 0 : stem.rfind('.') + 1);
    if (stem == c || stem == i || (!c.empty() && last == c) || (!i.empty() && last == i)) return &e;
  }
  return nullptr;
}

}  // namespace

FrontApp frontApp(const std::function<std::vector<DesktopEntry>()>& installed) {
  std::string instance, cls;
  bool found = false;
  withDisplay([&](Display* d) {
    if (Window w = activeWindow(d)) found = windowClass(d, w, instance, cls);
  });
  if (!found) return {};
  const auto apps = installed();
  if (const DesktopEntry* e = matchApp(apps, instance, cls)) return {e->name, e->id};
  return {cls.empty() ? instance : cls, ""};
}

std::vector<AppInfo> installedApps() {
  std::vector<AppInfo> out;
  for (const auto& e : desktopEntries()) out.push_back({e.name, e.path});
  return out;
}

Result<std::string> choosePath(bool folder) {
  std::vector<std::string> args{"--file-selection", "--title",
                                std::string("Choose a ") + (folder ? "folder" : "file") + " for this Orvane key"};
  if (folder) args.push_back("--directory");
  auto r = os::runProcess({.program = "zenity", .args = args});  // waits for the user
  if (!r.outcome) return fail(r.outcome.error());
  return r.out;
}

}  // namespace orv::linux_backend

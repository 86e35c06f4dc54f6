// The tray: an Ayatana AppIndicator with a GTK menu, on the GTK main loop.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/linux/backend.hpp"
#include "os/files.hpp"

namespace orv::linux_backend {

namespace {

// True from just before the ready thread starts until gtk_main has returned and that thread is
// joined. While it is false, onGtkThread runs work directly on the caller's thread. gtkThread is
// written before this becomes true, so a thread that reads true also sees the right id.
std::atomic<bool> loopRunning{false};
std::thread::id gtkThread;

// Lives on the stack of the thread waiting in onGtkThread, so it and the work it points to stay
// valid only until that wait ends.
struct Invocation {
  const std::function<void()>* work;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
};

gboolean runInvocation(gpointer data) {
  auto* inv = static_cast<Invocation*>(data);
  (*inv->work)();
  // Notifying with the lock held keeps the waiter from returning, and so destroying inv, before
  // notify_all is done.
  std::lock_guard lock(inv->mu);
  inv->done = true;
  inv->cv.notify_all();
  return G_SOURCE_REMOVE;
}

class GtkTray final : public Tray {
 public:
  explicit GtkTray(AppIndicator* ind) : ind_(ind) {
    onGtkThread([this] {
      menu_ = gtk_menu_new();
      app_indicator_set_menu(ind_, GTK_MENU(menu_));
    });
  }

  // The panel is given the symbolic icon by name, so it draws it in its own
  // foreground colour. An installed program has it in the system's icon theme;
  // a copy in a private runtime folder, laid out as a theme, serves any other.
  Result<> setIcon(const TrayIcon& icon) override {
    std::filesystem::path dir;
    if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt) {
      dir = rt;
    } else {
      dir = std::filesystem::temp_directory_path();
    }
    // With XDG_RUNTIME_DIR=/run/user/1000 and user id 1000, the icon lands in
    // /run/user/1000/orvane-1000/icons/hicolor/scalable/apps. The file is written before the
    // indicator is told its theme path and name, so the lookup can find it.
    const auto themes = dir / ("orvane-" + std::to_string(::getuid())) / "icons";
    const auto folder = themes / "hicolor" / "scalable" / "apps";
    Result<> stored = os::makeDirs(folder, 0700);
    if (stored) stored = os::writeFile(folder / (icon.name + ".svg"), icon.svg, 0600);
    if (!stored) return stored;
    onGtkThread([&] {
      app_indicator_set_icon_theme_path(ind_, themes.c_str());
      app_indicator_set_icon_full(ind_, icon.name.c_str(), "Orvane");
    });
    return {};
  }

  void setTooltip(const std::string& text) override {
    onGtkThread([&] { app_indicator_set_title(ind_, text.c_str()); });
  }

  int addItem(const TrayItem& item) override {
    int index = -1;
    onGtkThread([&] {
      GtkWidget* w;
      if (item.title.empty()) {
        w = gtk_separator_menu_item_new();
      } else if (item.checkable) {
        w = gtk_check_menu_item_new_with_label(item.title.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), item.checked);
      } else {
        w = gtk_menu_item_new_with_label(item.title.c_str());
      }
      if (!item.tooltip.empty()) gtk_widget_set_tooltip_text(w, item.tooltip.c_str());
      index = static_cast<int>(items_.size());
      // The handler gets this entry's address as its data, so entries must not move or be removed.
      // It is connected after the initial set_active above, whose "activate" signal would
      // otherwise count as a click. Separators take an index too, but keep handler 0.
      Entry& e = items_.emplace_back(Entry{w, item.checked, this, index, 0});
      if (!item.title.empty()) e.handler = g_signal_connect(w, "activate", G_CALLBACK(onActivate), &e);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), w);
      gtk_widget_show(w);
    });
    return index;
  }

  void setChecked(int index, bool checked) override {
    onGtkThread([&] {
      Entry& e = items_.at(static_cast<std::size_t>(index));
      e.checked = checked;
      if (GTK_IS_CHECK_MENU_ITEM(e.widget)) {
        // Changing the state emits "activate", which would reach onActivate as if the user had
        // clicked.
        g_signal_handler_block(e.widget, e.handler);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(e.widget), checked);
        g_signal_handler_unblock(e.widget, e.handler);
      }
    });
  }

  int waitClick() override {
    std::unique_lock lock(mu_);
    waiting_ = true;
    // A stop wins over a click not yet collected: the result is then -1, on this and every later
    // call.
    cv_.wait(lock, [&] { return clicked_ >= 0 || stopped_; });
    waiting_ = false;
    if (stopped_) return -1;
    int c = clicked_;
    clicked_ = -1;
    return c;
  }

  void stop() override {
    {
      std::lock_guard lock(mu_);
      if (stopped_) return;
      stopped_ = true;
      cv_.notify_all();
    }
    // Quitting from an idle callback makes gtk_main_quit run inside the loop, whichever thread
    // calls stop. The early return above means only one quit is ever queued.
    g_idle_add([](gpointer) -> gboolean {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }, nullptr);
  }

 private:
  struct Entry {
    GtkWidget* widget;
    bool checked;
    GtkTray* tray;
    int index;
    gulong handler;
  };

  static void onActivate(GtkMenuItem* item, gpointer data) {
    auto* e = static_cast<Entry*>(data);
    // A check item shows the state the program decides, not GTK's own toggle.
    if (GTK_IS_CHECK_MENU_ITEM(item)) {
      // GTK has already toggled the item here. With checked false, a click shows it ticked, this
      // unticks it, and the tick appears only if the program then calls setChecked.
      g_signal_handler_block(item, e->handler);
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e->checked);
      g_signal_handler_unblock(item, e->handler);
    }
    GtkTray* t = e->tray;
    std::lock_guard lock(t->mu_);
    if (t->waiting_ && t->clicked_ < 0) {  // a click while the last one is handled is dropped
      t->clicked_ = e->index;
      t->cv_.notify_all();
    }
  }

  AppIndicator* ind_;
  GtkWidget* menu_ = nullptr;
  std::deque<Entry> items_;  // stable addresses for the signal handlers
  // Guards waiting_, stopped_ and clicked_, where clicked_ is -1 when no click is pending.
  std::mutex mu_;
  std::condition_variable cv_;
  bool waiting_ = false;
  bool stopped_ = false;
  int clicked_ = -1;
};

}  // namespace

// Returns only after work has run, so callers may capture locals by reference. On the GTK thread
// it runs work at once, since waiting there would block the loop that has to run it.
void onGtkThread(const std::function<void()>& work) {
  if (!loopRunning || std::this_thread::get_id() == gtkThread) {
    work();
    return;
  }
  Invocation inv{&work};
  g_main_context_invoke(nullptr, runInvocation, &inv);
  std::unique_lock lock(inv.mu);
  inv.cv.wait(lock, [&] { return inv.done; });
}

bool runTray(std::function<void(Tray&)> onReady, Log& log) {
  const GlibMessagesToLog glibMessages(log);
  if (!gtk_init_check(nullptr, nullptr)) return false;
  gtkThread = std::this_thread::get_id();
  AppIndicator* ind =
      app_indicator_new("orvane", "input-keyboard", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_status(ind, APP_INDICATOR_STATUS_ACTIVE);
  reportTrayHost(log);
  // The tray lives until the process ends: its owner may still stop it after the loop.
  auto* tray = new GtkTray(ind);
  loopRunning = true;
  {
    // Leaving this block joins the thread, so runTray returns only once onReady has returned as
    // well. An onReady that loops on waitClick must end on -1.
    std::jthread ready([tray, onReady = std::move(onReady)] { onReady(*tray); });
    gtk_main();
  }
  loopRunning = false;
  return true;
}

}  // namespace orv::linux_backend

// Icons of files, folders and apps through GTK's icon theme, as PNG.
#include <gtk/gtk.h>

#include <filesystem>
#include <mutex>

#include "platform/linux/backend.hpp"
#include "platform/linux/desktop_files.hpp"

namespace orv::linux_backend {

namespace {

// The user's theme when GTK runs on a display; otherwise a theme of our own
// (GTK's fallback themes), which needs no display.
GtkIconTheme* iconTheme() {
  if (gdk_screen_get_default()) return gtk_icon_theme_get_default();
  static GtkIconTheme* own = gtk_icon_theme_new();
  return own;
}

// The picture for a path: an app's own icon for a .desktop file, else the
// icon of the file's type (folders get the folder icon).
GdkPixbuf* loadIcon(const std::string& path, int size) {
  GIcon* icon = nullptr;
  // An unreadable .desktop file has no icon of its own: its type's icon is used.
  DesktopEntry e;
  if (std::filesystem::path(path).extension() == ".desktop" && readDesktopFile(path, e)) {
    if (!e.icon.empty() && e.icon[0] == '/') {
      if (GdkPixbuf* pb = gdk_pixbuf_new_from_file_at_scale(e.icon.c_str(), size, size, TRUE, nullptr)) return pb;
    } else if (!e.icon.empty()) {
      icon = g_themed_icon_new(e.icon.c_str());
    }
  }
  if (!icon) {
    GFile* file = g_file_new_for_path(path.c_str());
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_ICON, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    if (info) {
      if (GIcon* i = g_file_info_get_icon(info)) icon = G_ICON(g_object_ref(i));
      g_object_unref(info);
    }
    g_object_unref(file);
  }
  if (!icon) return nullptr;
  GdkPixbuf* pb = nullptr;
  if (GtkIconInfo* info = gtk_icon_theme_lookup_by_gicon(iconTheme(), icon, size, GTK_ICON_LOOKUP_FORCE_SIZE)) {
    pb = gtk_icon_info_load_icon(info, nullptr);
    g_object_unref(info);
  }
  g_object_unref(icon);
  return pb;
}

// The picture scaled to fit and centred on a clear square of size by size.
GdkPixbuf* squared(GdkPixbuf* pb, int size) {
  const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  if (w == size && h == size && gdk_pixbuf_get_has_alpha(pb)) return GDK_PIXBUF(g_object_ref(pb));
  const double scale = std::min(static_cast<double>(size) / w, static_cast<double>(size) / h);
  const int sw = std::max(1, static_cast<int>(w * scale + 0.5)), sh = std::max(1, static_cast<int>(h * scale + 0.5));
  GdkPixbuf* out = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
  if (!out) return nullptr;
  gdk_pixbuf_fill(out, 0);
  gdk_pixbuf_composite(pb, out, (size - sw) / 2, (size - sh) / 2, sw, sh, (size - sw) / 2.0, (size - sh) / 2.0, scale,
                       scale, GDK_INTERP_BILINEAR, 255);
  return out;
}

}  // namespace

std::string iconPNG(const std::string& path, int size) {
  std::error_code ec;
  if (size < 1 || size > 1024 || !std::filesystem::exists(path, ec)) return "";
  static std::mutex mu;  // GTK is used by one thread at a time
  std::lock_guard lock(mu);
  std::string png;
  onGtkThread([&] {
    GdkPixbuf* pb = loadIcon(path, size);
    if (!pb) return;
    GdkPixbuf* sq = squared(pb, size);
    g_object_unref(pb);
    if (!sq) return;
    gchar* buf = nullptr;
    gsize len = 0;
    if (gdk_pixbuf_save_to_buffer(sq, &buf, &len, "png", nullptr, nullptr)) png.assign(buf, len);
    g_free(buf);
    g_object_unref(sq);
  });
  return png;
}

}  // namespace orv::linux_backend

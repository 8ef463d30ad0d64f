#include "shell/window_state.h"

#include <climits>
#include <nlohmann/json.hpp>
#include <optional>

#include "util/fs_util.h"

namespace nibrel {

namespace {

constexpr const char* kTrackedKey = "nibrel-window-state";

// The window's normal geometry, followed while it is neither maximized nor
// full screen.
struct Tracked {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool have_position = false;
  bool have_size = false;
  bool maximized = false;
  bool fullscreen = false;
  bool connected = false;
};

Tracked& tracked(GtkWindow* w) {
  auto* t = static_cast<Tracked*>(g_object_get_data(G_OBJECT(w), kTrackedKey));
  if (!t) {
    t = new Tracked;
    g_object_set_data_full(G_OBJECT(w), kTrackedKey, t, [](gpointer p) { delete static_cast<Tracked*>(p); });
  }
  return *t;
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer) {
  auto* w = GTK_WINDOW(widget);
  Tracked& t = tracked(w);
  // A hidden window reports where the window manager parks it, not where
  // it was.
  if (!gtk_widget_get_mapped(widget)) return FALSE;
  if (!t.maximized && !t.fullscreen) {
    gtk_window_get_size(w, &t.width, &t.height);
    gtk_window_get_position(w, &t.x, &t.y);
    t.have_size = t.have_position = true;
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
  Tracked& t = tracked(GTK_WINDOW(widget));
  t.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  t.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

std::optional<int> int_field(const nlohmann::json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_number_integer()) return std::nullopt;
  auto v = it->get<std::int64_t>();
  if (v < INT_MIN || v > INT_MAX) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<bool> bool_field(const nlohmann::json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// True when the rectangle overlaps at least one monitor of the window's display.
bool on_some_monitor(GtkWindow* w, int x, int y, int width, int height) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  GdkRectangle rect{x, y, width > 0 ? width : 1, height > 0 ? height : 1};
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle geometry;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &geometry);
    if (gdk_rectangle_intersect(&rect, &geometry, nullptr)) return true;
  }
  return false;
}

}  // namespace

void track_window_state(GtkWindow* w) {
  Tracked& t = tracked(w);
  if (t.connected) return;
  t.connected = true;
  g_signal_connect(w, "configure-event", G_CALLBACK(on_configure), nullptr);
  g_signal_connect(w, "window-state-event", G_CALLBACK(on_window_state), nullptr);
}

void restore_window_state(GtkWindow* w, const std::filesystem::path& file) {
  auto text = read_file(file.string());
  if (!text.ok()) return;
  auto doc = nlohmann::json::parse(text.value(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return;

  Tracked& t = tracked(w);
  auto width = int_field(doc, "width");
  auto height = int_field(doc, "height");
  if (width && height && *width > 0 && *height > 0) {
    gtk_window_set_default_size(w, *width, *height);
    if (gtk_widget_get_realized(GTK_WIDGET(w))) gtk_window_resize(w, *width, *height);
    t.width = *width;
    t.height = *height;
    t.have_size = true;
  }
  auto x = int_field(doc, "x");
  auto y = int_field(doc, "y");
  if (x && y) {
    int cur_w = 0, cur_h = 0;
    gtk_window_get_default_size(w, &cur_w, &cur_h);
    // A window placed off every monitor could not be reached; the window
    // manager places it instead.
    if (on_some_monitor(w, *x, *y, cur_w, cur_h)) {
      gtk_window_move(w, *x, *y);
      t.x = *x;
      t.y = *y;
      t.have_position = true;
    }
  }
  if (auto decorated = bool_field(doc, "decorated")) gtk_window_set_decorated(w, *decorated);
  if (bool_field(doc, "maximized").value_or(false)) gtk_window_maximize(w);
  if (bool_field(doc, "fullscreen").value_or(false)) gtk_window_fullscreen(w);
  // "visible" is kept in the file but never applied: a window saved hidden
  // would come back with no way to reach it.
}

void save_window_state(GtkWindow* w, const std::filesystem::path& file) {
  Tracked& t = tracked(w);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  const bool maximized = gtk_window_is_maximized(w) || (state & GDK_WINDOW_STATE_MAXIMIZED);
  const bool fullscreen = t.fullscreen || (state & GDK_WINDOW_STATE_FULLSCREEN);

  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  gtk_window_get_position(w, &x, &y);
  if (maximized || fullscreen || !gtk_widget_get_mapped(GTK_WIDGET(w))) {
    // The geometry it goes back to, not the screen-filling one; for a window
    // already hidden, the last one it had on screen.
    if (t.have_size) {
      width = t.width;
      height = t.height;
    }
    if (t.have_position) {
      x = t.x;
      y = t.y;
    }
  }

  nlohmann::ordered_json doc;
  doc["width"] = width;
  doc["height"] = height;
  doc["x"] = x;
  doc["y"] = y;
  doc["maximized"] = maximized;
  doc["fullscreen"] = fullscreen;
  doc["visible"] = static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w)));
  doc["decorated"] = static_cast<bool>(gtk_window_get_decorated(w));

  (void)create_parent_dirs(file.string());
  (void)replace_file(file.string(), doc.dump());
}

}  // namespace nibrel

#include "shell/menu_bar.h"

#include <cctype>
#include <memory>
#include <utility>

namespace nibrel {

namespace {

// What every item of one bar shares: the page's callback and the window and
// web view the predefined items act on (held weakly: the bar may outlive
// neither, but a late activation must not touch a destroyed widget).
struct BarTargets {
  std::function<void(const std::string&)> on_activate;
  GWeakRef window;
  GWeakRef view;

  BarTargets(std::function<void(const std::string&)> f, GtkWindow* w, WebKitWebView* v)
      : on_activate(std::move(f)) {
    g_weak_ref_init(&window, w);
    g_weak_ref_init(&view, v);
  }
  ~BarTargets() {
    g_weak_ref_clear(&window);
    g_weak_ref_clear(&view);
  }
  BarTargets(const BarTargets&) = delete;
  BarTargets& operator=(const BarTargets&) = delete;
};

struct ItemData {
  std::shared_ptr<BarTargets> targets;
  MenuItem::Kind kind;
  Predefined predefined;
  std::string id;
};

const char* editing_command(Predefined kind) {
  switch (kind) {
    case Predefined::undo:
      return WEBKIT_EDITING_COMMAND_UNDO;
    case Predefined::redo:
      return WEBKIT_EDITING_COMMAND_REDO;
    case Predefined::cut:
      return WEBKIT_EDITING_COMMAND_CUT;
    case Predefined::copy:
      return WEBKIT_EDITING_COMMAND_COPY;
    case Predefined::paste:
      return WEBKIT_EDITING_COMMAND_PASTE;
    case Predefined::select_all:
      return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    case Predefined::minimize:
    case Predefined::maximize:
      return nullptr;
  }
  return nullptr;
}

void run_predefined(BarTargets& targets, Predefined kind) {
  if (const char* command = editing_command(kind)) {
    if (gpointer view = g_weak_ref_get(&targets.view)) {
      webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), command);
      g_object_unref(view);
    }
    return;
  }
  gpointer window = g_weak_ref_get(&targets.window);
  if (!window) return;
  if (kind == Predefined::minimize) {
    gtk_window_iconify(GTK_WINDOW(window));
  } else {
    gtk_window_maximize(GTK_WINDOW(window));
  }
  g_object_unref(window);
}

void on_item_activate(GtkMenuItem* widget, gpointer data) {
  // A disabled item ("（暂无记录）") never acts, however it was activated.
  if (!gtk_widget_is_sensitive(GTK_WIDGET(widget))) return;
  auto* item = static_cast<ItemData*>(data);
  // Keep the shared state alive even if the callback replaces this bar.
  std::shared_ptr<BarTargets> targets = item->targets;
  if (item->kind == MenuItem::Kind::predefined) {
    run_predefined(*targets, item->predefined);
  } else if (targets->on_activate) {
    std::string id = item->id;
    targets->on_activate(id);
  }
}

// Shows the chord beside the label without installing it anywhere.
void show_accelerator(GtkWidget* menu_item, const std::string& text) {
  auto chord = parse_accelerator(text);
  if (!chord) return;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(menu_item));
  if (!GTK_IS_ACCEL_LABEL(child)) return;
  const unsigned char c = static_cast<unsigned char>(chord->key[0]);
  guint keyval = gdk_unicode_to_keyval(static_cast<guint32>(std::tolower(c)));
  auto mods =
      static_cast<GdkModifierType>((chord->ctrl ? GDK_CONTROL_MASK : 0) |
                                   (chord->shift ? GDK_SHIFT_MASK : 0) | (chord->alt ? GDK_MOD1_MASK : 0));
  gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), keyval, mods);
}

// Under X without a compositing manager, a web view drawing in compositing
// mode does not paint again what a closed menu uncovered until the page
// itself changes; a redraw asked for when a menu hides brings it back.
void on_menu_hidden(GtkWidget*, gpointer data) {
  auto& targets = *static_cast<std::shared_ptr<BarTargets>*>(data);
  if (gpointer view = g_weak_ref_get(&targets->view)) {
    gtk_widget_queue_draw(GTK_WIDGET(view));
    g_object_unref(view);
  }
}

GtkWidget* make_widget(const MenuItem& item, const std::shared_ptr<BarTargets>& targets);

void fill_shell(GtkMenuShell* shell, const std::vector<MenuItem>& items,
                const std::shared_ptr<BarTargets>& targets) {
  for (const auto& item : items) gtk_menu_shell_append(shell, make_widget(item, targets));
}

GtkWidget* make_widget(const MenuItem& item, const std::shared_ptr<BarTargets>& targets) {
  if (item.kind == MenuItem::Kind::separator) return gtk_separator_menu_item_new();
  // new_with_label: the text is shown as it is, "_" included.
  GtkWidget* w = gtk_menu_item_new_with_label(item.label.c_str());
  if (item.kind == MenuItem::Kind::submenu) {
    GtkWidget* sub = gtk_menu_new();
    fill_shell(GTK_MENU_SHELL(sub), item.items, targets);
    g_signal_connect_data(
        sub, "hide", G_CALLBACK(on_menu_hidden), new std::shared_ptr<BarTargets>(targets),
        [](gpointer d, GClosure*) { delete static_cast<std::shared_ptr<BarTargets>*>(d); }, GConnectFlags(0));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
    return w;
  }
  if (!item.accelerator.empty()) show_accelerator(w, item.accelerator);
  gtk_widget_set_sensitive(w, item.enabled);
  auto* data = new ItemData{targets, item.kind, item.predefined, item.id};
  g_signal_connect_data(
      w, "activate", G_CALLBACK(on_item_activate), data,
      [](gpointer d, GClosure*) { delete static_cast<ItemData*>(d); }, GConnectFlags(0));
  return w;
}

}  // namespace

GtkWidget* make_menu_bar(const Menu& menu, GtkWindow* window, WebKitWebView* view,
                         std::function<void(const std::string& item_id)> on_activate) {
  auto targets = std::make_shared<BarTargets>(std::move(on_activate), window, view);
  GtkWidget* bar = gtk_menu_bar_new();
  fill_shell(GTK_MENU_SHELL(bar), menu.menus, targets);
  return bar;
}

}  // namespace nibrel

// The native menu tree as a GtkMenuBar above the web view.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "core/menu.h"

namespace nibrel {

// Builds a menu bar for `menu`. Each item shows its chord beside its label,
// but installs no accelerator: typed chords go to the focused web view, so
// each acts once, in the page. Labels are shown literally (no mnemonics).
// Custom items call `on_activate` with their id; the predefined edit items
// act on `view`, minimize iconifies `window` and maximize maximizes it. The
// returned widget is floating: pack it, or destroy it with
// gtk_widget_destroy, which also frees what its items hold.
GtkWidget* make_menu_bar(const Menu& menu, GtkWindow* window, WebKitWebView* view,
                         std::function<void(const std::string& item_id)> on_activate);

}  // namespace nibrel

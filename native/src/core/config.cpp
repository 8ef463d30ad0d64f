#include "core/config.h"

namespace nibrel {

namespace {

// Operation names are "<service>.<operation>"; the page calls them as
// "shell:<service>.<operation>". Kept one line per service, by hand.
// clang-format off
const char* const kGranted[] = {
    // application: its default set
    "app.version", "app.name", "app.identifier", "app.bundle_type", "app.shell_version",
    "app.add_listener", "app.remove_listener", "app.supports_multiple_windows",
    // events
    "event.listen", "event.unlisten", "event.emit", "event.emit_to",
    // window: close, destroy, drag, maximize toggle, print dialog and the read-only queries
    "window.close", "window.destroy", "window.start_drag", "window.toggle_maximize", "window.print",
    "window.title", "window.theme", "window.scale_factor", "window.inner_position", "window.outer_position",
    "window.inner_size", "window.outer_size", "window.is_fullscreen", "window.is_minimized",
    "window.is_maximized", "window.is_focused", "window.is_decorated", "window.is_resizable",
    "window.is_maximizable", "window.is_minimizable", "window.is_closable", "window.is_visible",
    "window.is_enabled", "window.is_always_on_top", "window.current_monitor", "window.primary_monitor",
    "window.available_monitors", "window.monitor_from_point", "window.cursor_position",
    "window.get_all_windows", "window.activity_name", "window.scene_identifier",
    // web view
    "webview.get_all_webviews", "webview.webview_position", "webview.webview_size",
    "webview.internal_toggle_devtools",
    // dialogs
    "dialog.open", "dialog.save", "dialog.message",
    // the clipboard's image, for pastes
    "clipboard.read_image",
    // file system watch
    "watch.start", "watch.stop",
    // resources
    "resources.close",
    // process
    "process.exit", "process.relaunch",
    // updater
    "updater.check", "updater.download", "updater.install", "updater.download_and_install",
    // menu: its default set
    "menu.new", "menu.append", "menu.prepend", "menu.insert", "menu.remove", "menu.remove_at", "menu.items",
    "menu.get", "menu.popup", "menu.create_default", "menu.set_as_app_menu", "menu.set_as_window_menu",
    "menu.set_as_help_menu_for_nsapp", "menu.set_as_windows_menu_for_nsapp", "menu.text", "menu.set_text",
    "menu.is_enabled", "menu.set_enabled", "menu.set_accelerator", "menu.is_checked", "menu.set_checked",
    "menu.set_icon",
    // tray: its default set
    "tray.new", "tray.get_by_id", "tray.remove_by_id", "tray.set_icon", "tray.set_menu", "tray.set_tooltip",
    "tray.set_title", "tray.set_visible", "tray.set_temp_dir_path", "tray.set_icon_as_template",
    "tray.set_icon_with_as_template", "tray.set_show_menu_on_left_click",
    // images: its default set
    "image.new", "image.from_bytes", "image.from_path", "image.rgba", "image.size",
    // paths: its default set
    "path.resolve_directory", "path.resolve", "path.normalize", "path.join", "path.dirname", "path.extname",
    "path.basename", "path.is_absolute",
};
// clang-format on

}  // namespace

AppContext build_app_context(AssetSet assets) {
  AppContext ctx{ProductInfo{}, WindowConfig{}, Capability{}, UpdaterConfig{}, assets};
  for (const char* op : kGranted) ctx.capability.granted.emplace(op);
  ctx.updater.endpoint = NIBREL_UPDATER_ENDPOINT;
  ctx.updater.pubkey = NIBREL_UPDATER_PUBKEY;
  return ctx;
}

}  // namespace nibrel

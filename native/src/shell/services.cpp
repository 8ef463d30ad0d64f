// The shell operations the page may call besides the program's commands:
// dialogs, the file watch, the window, the process and the application.
#include <algorithm>
#include <cctype>

#include "shell/shell.h"

namespace nibrel::shell {

using nlohmann::json;

namespace {

std::string str_arg(const json& args, const char* key, const std::string& fallback = "") {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end() && it->is_string()) return it->get<std::string>();
  }
  return fallback;
}

bool bool_arg(const json& args, const char* key) {
  if (!args.is_object()) return false;
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// "md" -> "*.[mM][dD]", so that filters match extensions in any case.
std::string any_case_pattern(const std::string& ext) {
  std::string p = "*.";
  for (unsigned char c : ext) {
    if (std::isalpha(c)) {
      p += '[';
      p += static_cast<char>(std::tolower(c));
      p += static_cast<char>(std::toupper(c));
      p += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      p += '[';
      p += static_cast<char>(c);
      p += ']';
    } else {
      p += static_cast<char>(c);
    }
  }
  return p;
}

void add_filters(GtkFileChooser* chooser, const json& args) {
  if (!args.is_object() || !args.contains("filters") || !args["filters"].is_array()) return;
  for (const auto& f : args["filters"]) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, str_arg(f, "name", "文件").c_str());
    if (f.contains("extensions") && f["extensions"].is_array())
      for (const auto& e : f["extensions"])
        if (e.is_string()) {
          const std::string ext = e.get<std::string>();
          if (ext == "*")
            gtk_file_filter_add_pattern(filter, "*");
          else
            gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
        }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

void file_dialog(Shell& shell, const json& args, bool save, ShellReply reply) {
  const bool directory = bool_arg(args, "directory");
  const bool multiple = !save && bool_arg(args, "multiple");
  const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = str_arg(args, "title", save ? "保存" : directory ? "打开文件夹" : "打开");
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(title.c_str(), shell.main_window(), action, "取消", GTK_RESPONSE_CANCEL,
                                  save ? "保存" : "打开", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, args);
  const std::string def = str_arg(args, "defaultPath");
  if (!def.empty()) {
    const bool is_dir = g_file_test(def.c_str(), G_FILE_TEST_IS_DIR);
    gchar* dir = is_dir ? g_strdup(def.c_str()) : g_path_get_dirname(def.c_str());
    gchar* base = is_dir ? nullptr : g_path_get_basename(def.c_str());
    if (dir && std::string(dir) != "." && g_file_test(dir, G_FILE_TEST_IS_DIR))
      gtk_file_chooser_set_current_folder(chooser, dir);
    if (base) {
      if (save)
        gtk_file_chooser_set_current_name(chooser, base);
      else if (g_file_test(def.c_str(), G_FILE_TEST_EXISTS))
        gtk_file_chooser_set_filename(chooser, def.c_str());
    }
    g_free(dir);
    g_free(base);
  }
  auto* boxed = new ShellReply(std::move(reply));
  g_object_set_data(G_OBJECT(dialog), "nibrel-multiple", GINT_TO_POINTER(multiple ? 1 : 0));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     std::unique_ptr<ShellReply> r(static_cast<ShellReply*>(data));
                     GtkFileChooser* c = GTK_FILE_CHOOSER(d);
                     json answer = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (g_object_get_data(G_OBJECT(d), "nibrel-multiple")) {
                         answer = json::array();
                         GSList* names = gtk_file_chooser_get_filenames(c);
                         for (GSList* n = names; n; n = n->next) {
                           gchar* utf8 = g_filename_display_name(static_cast<char*>(n->data));
                           answer.push_back(utf8);
                           g_free(utf8);
                         }
                         g_slist_free_full(names, g_free);
                       } else if (gchar* name = gtk_file_chooser_get_filename(c)) {
                         gchar* utf8 = g_filename_display_name(name);
                         answer = utf8;
                         g_free(utf8);
                         g_free(name);
                       }
                     }
                     gtk_widget_destroy(GTK_WIDGET(d));
                     (*r)(true, answer.dump());
                   }),
                   boxed);
  gtk_widget_show(dialog);
}

void message_dialog(Shell& shell, const json& args, ShellReply reply) {
  const std::string kind = str_arg(args, "kind", "info");
  const GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                              : kind == "warning" ? GTK_MESSAGE_WARNING
                                                  : GTK_MESSAGE_INFO;
  const std::string title = str_arg(args, "title", "Nibrel");
  const std::string message = str_arg(args, "message");
  GtkWidget* dialog = gtk_message_dialog_new(shell.main_window(), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE,
                                             "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  std::vector<std::string> buttons;
  if (args.is_object() && args.contains("buttons") && args["buttons"].is_array())
    for (const auto& b : args["buttons"])
      if (b.is_string()) buttons.push_back(b.get<std::string>());
  if (buttons.empty()) buttons.push_back("确定");
  for (std::size_t i = 0; i < buttons.size(); ++i)
    gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i].c_str(), static_cast<gint>(i));
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  auto* boxed = new ShellReply(std::move(reply));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     std::unique_ptr<ShellReply> r(static_cast<ShellReply*>(data));
                     gtk_widget_destroy(GTK_WIDGET(d));
                     (*r)(true, std::to_string(response >= 0 ? response : -1));
                   }),
                   boxed);
  gtk_widget_show(dialog);
}

}  // namespace

// A watched file: every burst of changes is reported once, when the file
// has been quiet for the delay the page asked for.
struct Watch {
  Shell* shell;
  int id;
  std::string path;
  guint delay_ms = 2000;  // the page asks for its own delay
  GFileMonitor* monitor = nullptr;
  guint timer = 0;
};

namespace {

void watch_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer data) {
  auto* w = static_cast<Watch*>(data);
  if (w->timer) g_source_remove(w->timer);
  w->timer = g_timeout_add(
      w->delay_ms,
      [](gpointer d) -> gboolean {
        auto* watch = static_cast<Watch*>(d);
        watch->timer = 0;
        watch->shell->emit("watch", json{{"id", watch->id}, {"paths", json::array({watch->path})}}.dump());
        return G_SOURCE_REMOVE;
      },
      w);
}

void stop_watch(Watch* w) {
  if (w->timer) g_source_remove(w->timer);
  if (w->monitor) {
    g_file_monitor_cancel(w->monitor);
    g_signal_handlers_disconnect_by_data(w->monitor, w);
    g_object_unref(w->monitor);
  }
  delete w;
}

json window_size(GtkWindow* w) {
  int width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  return json{{"width", width}, {"height", height}};
}

}  // namespace

void Shell::call_shell_operation(const std::string& op, const json& args, ShellReply reply) {
  if (!ctx_.capability.allows(op)) {
    reply(false, op + " not allowed: the window \"main\" has no permission for it");
    return;
  }
  auto ok = [&](const json& value) { reply(true, value.dump()); };
  const bool need_window = op.rfind("window.", 0) == 0 || op.rfind("dialog.", 0) == 0;
  if (need_window && !window_) {
    reply(false, "窗口已关闭");
    return;
  }

  if (op == "app.version") return ok(ctx_.product.version);
  if (op == "app.name") return ok(ctx_.product.name);
  if (op == "app.identifier") return ok(ctx_.product.identifier);
  if (op == "app.shell_version")
    return ok(webkit_get_major_version() * 10000 + webkit_get_minor_version() * 100);

  if (op == "dialog.open") return file_dialog(*this, args, false, std::move(reply));
  if (op == "dialog.save") return file_dialog(*this, args, true, std::move(reply));
  if (op == "dialog.message") return message_dialog(*this, args, std::move(reply));

  if (op == "watch.start") {
    const std::string path = str_arg(args, "path");
    if (path.empty()) return reply(false, "watch.start: 缺少 path");
    auto* w = new Watch{this, next_watch_id_++, path};
    if (args.contains("delayMs") && args["delayMs"].is_number_unsigned())
      w->delay_ms = std::clamp<guint>(args["delayMs"].get<guint>(), 10, 60000);
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    w->monitor = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
    g_object_unref(file);
    if (!w->monitor) {
      std::string text = error ? error->message : "cannot watch";
      if (error) g_error_free(error);
      delete w;
      return reply(false, text);
    }
    g_signal_connect(w->monitor, "changed", G_CALLBACK(watch_changed), w);
    watches_[w->id] = w;
    return ok(w->id);
  }
  if (op == "watch.stop" || op == "resources.close") {
    int id = args.is_object() && args.contains("id") && args["id"].is_number_integer() ? args["id"].get<int>()
                                                                                       : -1;
    auto it = watches_.find(id);
    if (it != watches_.end()) {
      stop_watch(it->second);
      watches_.erase(it);
    }
    return ok(nullptr);
  }

  if (op == "window.close") {
    ok(nullptr);
    close_window();
    return;
  }
  if (op == "window.destroy") {
    ok(nullptr);
    GtkWidget* w = GTK_WIDGET(window_);
    g_idle_add(
        [](gpointer d) -> gboolean {
          gtk_widget_destroy(GTK_WIDGET(d));
          g_object_unref(d);
          return G_SOURCE_REMOVE;
        },
        g_object_ref(w));
    return;
  }
  if (op == "window.start_drag") {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer) {
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
    }
    return ok(nullptr);
  }
  if (op == "window.toggle_maximize") {
    if (gtk_window_is_maximized(window_))
      gtk_window_unmaximize(window_);
    else
      gtk_window_maximize(window_);
    return ok(nullptr);
  }
  if (op == "window.title") return ok(gtk_window_get_title(window_) ? gtk_window_get_title(window_) : "");
  if (op == "window.inner_size" || op == "window.outer_size") return ok(window_size(window_));
  if (op == "window.is_maximized") return ok(static_cast<bool>(gtk_window_is_maximized(window_)));
  if (op == "window.is_focused") return ok(static_cast<bool>(gtk_window_is_active(window_)));
  if (op == "window.is_decorated") return ok(static_cast<bool>(gtk_window_get_decorated(window_)));
  if (op == "window.is_resizable") return ok(static_cast<bool>(gtk_window_get_resizable(window_)));
  if (op == "window.is_visible") return ok(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_))));
  if (op == "window.scale_factor") return ok(gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
  if (op == "window.is_fullscreen" || op == "window.is_minimized") {
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
    const GdkWindowState st = gw ? gdk_window_get_state(gw) : GdkWindowState(0);
    return ok(static_cast<bool>(
        st & (op == "window.is_fullscreen" ? GDK_WINDOW_STATE_FULLSCREEN : GDK_WINDOW_STATE_ICONIFIED)));
  }

  if (op == "process.exit") {
    int code = args.is_object() && args.contains("code") && args["code"].is_number_integer()
                   ? args["code"].get<int>()
                   : 0;
    ok(nullptr);
    return request_exit(code);
  }
  if (op == "process.relaunch") {
    ok(nullptr);
    relaunch_ = true;
    return request_exit(0);
  }
  reply(false, op + " 在此平台尚不可用");
}

}  // namespace nibrel::shell

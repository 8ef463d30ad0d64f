// The shell operations the page may call besides the program's commands:
// dialogs, the file watch, the window, the process and the application.
#include <algorithm>
#include <cctype>
#include <memory>
#include <unordered_map>
#include <vector>

#include "shell/clipboard.h"
#include "shell/pdf_print.h"
#include "shell/shell.h"
#include "util/fs_util.h"

namespace nibrel::shell {

using nlohmann::json;

namespace {

// Falls back when args is no object, the key is missing or its value is no string: a title of 5
// gives the fallback, while "" is a string and is returned as it is.
std::string str_arg(const json& args, const char* key, const std::string& fallback = "") {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end() && it->is_string()) return it->get<std::string>();
  }
  return fallback;
}

// Strict: JSON true alone counts; 1, "true" or a missing key give false.
bool bool_arg(const json& args, const char* key) {
  if (!args.is_object()) return false;
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// "md" -> "*.[mM][dD]", so that filters match extensions in any case.
std::string any_case_pattern(const std::string& ext) {
  std::string p = "*.";
  // As unsigned char, a byte above 127 stays in the range std::isalpha and std::tolower accept; a
  // negative char would be undefined behaviour.
  for (unsigned char c : ext) {
    if (std::isalpha(c)) {
      p += '[';
      p += static_cast<char>(std::tolower(c));
      p += static_cast<char>(std::toupper(c));
      p += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Glob signs go into a bracket of their own so that they match literally: "a*" becomes
      // "*.[aA][*]".
      p += '[';
      p += static_cast<char>(c);
      p += ']';
    } else {
      p += static_cast<char>(c);
    }
  }
  return p;
}

// Entries of the wrong type are passed over one by one, so a malformed filter costs only itself
// and the dialog still opens.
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
          // "*" must skip any_case_pattern, which would make it "*.[*]" and match only names that
          // end in a literal ".*".
          if (ext == "*")
            gtk_file_filter_add_pattern(filter, "*");
          else
            gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
        }
    // The new filter is a floating object that the chooser takes over here, so it is not
    // unreferenced.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// The extension a saved file gets when its name has none: the first of the
// first filter (none for "*"), as a save dialog on other systems adds it.
std::string default_extension(const json& args) {
  // find() gives end() on a JSON value that is no object, so null args leave here as well. With
  // filters [{"extensions": ["md", "txt"]}] the result is "md".
  auto filters = args.find("filters");
  if (filters == args.end() || !filters->is_array() || filters->empty()) return {};
  const json& first = (*filters)[0];
  if (!first.is_object()) return {};
  auto exts = first.find("extensions");
  if (exts == first.end() || !exts->is_array() || exts->empty() || !(*exts)[0].is_string()) return {};
  const std::string ext = (*exts)[0].get<std::string>();
  return ext == "*" ? std::string() : ext;
}

// The path a dialog answers for the file chosen in it: a save dialog's name
// gets its extension when it has none.
std::string answered_path(GtkDialog* dialog, const char* chosen) {
  // Only file_dialog's save branch sets this data; an open dialog yields null and its path is
  // answered unchanged. The string belongs to the dialog, so this has to run before the dialog is
  // destroyed.
  auto* ext = static_cast<const char*>(g_object_get_data(G_OBJECT(dialog), "nibrel-extension"));
  return ext ? with_default_extension(chosen, ext) : std::string(chosen);
}

// Shows the chooser and returns at once; the "response" handler answers later. The page gets null
// when the user cancels, an array of paths when `multiple` holds, and one path string otherwise.
void file_dialog(Shell& shell, const json& args, bool save, ShellReply reply) {
  const bool directory = bool_arg(args, "directory");
  // A save names a single file, so "multiple" is dropped for it, as the choice of action below
  // drops "directory".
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
  // Restricts the choice to files with a local path, as the answer is built from file names and
  // not from URIs.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, args);
  const std::string def = str_arg(args, "defaultPath");
  // An existing folder is opened itself; any other path is split, so "/home/u/a.md" gives the
  // folder "/home/u" and the name "a.md".
  if (!def.empty()) {
    const bool is_dir = g_file_test(def.c_str(), G_FILE_TEST_IS_DIR);
    gchar* dir = is_dir ? g_strdup(def.c_str()) : g_path_get_dirname(def.c_str());
    gchar* base = is_dir ? nullptr : g_path_get_basename(def.c_str());
    // g_path_get_dirname answers "." for a bare name such as "a.md"; that says nothing about a
    // folder, so the chooser's own start folder stays.
    if (dir && std::string(dir) != "." && g_file_test(dir, G_FILE_TEST_IS_DIR))
      gtk_file_chooser_set_current_folder(chooser, dir);
    if (base) {
      // A save may propose a name that does not exist yet, so it only fills the name field; an
      // open dialog can preselect only a file that is there.
      if (save)
        gtk_file_chooser_set_current_name(chooser, base);
      else if (g_file_test(def.c_str(), G_FILE_TEST_EXISTS))
        gtk_file_chooser_set_filename(chooser, def.c_str());
    }
    g_free(dir);
    g_free(base);
  } else if (directory) {
    // Without a folder GTK opens on "Recent", where no folder can be chosen.
    gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  }
  // The handler is a plain function without captures, so the reply travels as its data pointer.
  // The handler takes ownership and frees it.
  auto* boxed = new ShellReply(std::move(reply));
  g_object_set_data(G_OBJECT(dialog), "nibrel-multiple", GINT_TO_POINTER(multiple ? 1 : 0));
  if (save) {
    // The dialog keeps its own copy, freed with it, because `ext` is gone long before the user
    // responds.
    const std::string ext = default_extension(args);
    g_object_set_data_full(G_OBJECT(dialog), "nibrel-extension", g_strdup(ext.c_str()), g_free);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     std::unique_ptr<ShellReply> r(static_cast<ShellReply*>(data));
                     GtkFileChooser* c = GTK_FILE_CHOOSER(d);
                     // Stays null for every response but accept, which covers the cancel button,
                     // Escape and closing the dialog.
                     json answer = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (g_object_get_data(G_OBJECT(d), "nibrel-multiple")) {
                         answer = json::array();
                         GSList* names = gtk_file_chooser_get_filenames(c);
                         for (GSList* n = names; n; n = n->next) {
                           // File names can hold any bytes, while answer.dump() throws on text
                           // that is not UTF-8; the display name is always valid UTF-8.
                           gchar* utf8 = g_filename_display_name(static_cast<char*>(n->data));
                           answer.push_back(utf8);
                           g_free(utf8);
                         }
                         g_slist_free_full(names, g_free);
                       } else if (gchar* name = gtk_file_chooser_get_filename(c)) {
                         gchar* utf8 = g_filename_display_name(name);
                         answer = answered_path(d, utf8);
                         g_free(utf8);
                         g_free(name);
                       }
                     }
                     // Destroyed only after the names and the extension have been read from it,
                     // and before the reply runs, so the modal dialog is gone when the page hears
                     // the answer.
                     gtk_widget_destroy(GTK_WIDGET(d));
                     (*r)(true, answer.dump());
                   }),
                   boxed);
  // Shown without gtk_dialog_run, so no nested main loop runs inside the page's call.
  gtk_widget_show(dialog);
}

// Answers later with the index of the pressed button: with buttons ["A", "B"], pressing B sends 1.
// Closing the dialog without a button sends -1.
void message_dialog(Shell& shell, const json& args, ShellReply reply) {
  const std::string kind = str_arg(args, "kind", "info");
  // An unknown kind is shown as information.
  const GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                              : kind == "warning" ? GTK_MESSAGE_WARNING
                                                  : GTK_MESSAGE_INFO;
  const std::string title = str_arg(args, "title", "Nibrel");
  const std::string message = str_arg(args, "message");
  // The text goes through "%s", here and in the secondary text, so that a percent sign from the
  // page is not read as a format directive.
  GtkWidget* dialog = gtk_message_dialog_new(shell.main_window(), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE,
                                             "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  std::vector<std::string> buttons;
  if (args.is_object() && args.contains("buttons") && args["buttons"].is_array())
    for (const auto& b : args["buttons"])
      if (b.is_string()) buttons.push_back(b.get<std::string>());
  // GTK_BUTTONS_NONE adds nothing by itself, so an absent or unusable list still needs one button
  // to answer with.
  if (buttons.empty()) buttons.push_back("确定");
  // The index serves as response id. GTK's own ids are negative (closing the dialog gives
  // GTK_RESPONSE_DELETE_EVENT, -4), so they cannot be taken for a button and the handler folds
  // them into -1.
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
  // Key of this watch in the shell's map and the "id" in its events, by which the page tells its
  // watches apart.
  int id;
  std::string path;
  guint delay_ms = 2000;  // the page asks for its own delay
  // Holds a reference of its own, let go in stop_watch.
  GFileMonitor* monitor = nullptr;
  // Source id of the pending report, 0 while none is pending; a non-zero value must name a live
  // source, since it is handed to g_source_remove.
  guint timer = 0;
};

namespace {

// Each event, of whatever type, restarts the countdown. With a delay of 2000 ms, changes at 0, 500
// and 1500 ms give a single report at about 3500 ms.
void watch_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer data) {
  auto* w = static_cast<Watch*>(data);
  if (w->timer) g_source_remove(w->timer);
  w->timer = g_timeout_add(
      w->delay_ms,
      [](gpointer d) -> gboolean {
        auto* watch = static_cast<Watch*>(d);
        // Cleared first because this source ends with the return below; a later g_source_remove on
        // its id would name a source that no longer exists.
        watch->timer = 0;
        // The path is sent just as the page gave it to watch.start, even after a move, so the page
        // can compare it.
        watch->shell->emit("watch", json{{"id", watch->id}, {"paths", json::array({watch->path})}}.dump());
        return G_SOURCE_REMOVE;
      },
      w);
}

// Ends a watch and frees it; the caller removes the map entry. The timer and the signal handler
// both hold `w` as bare data, so both must be gone before the delete, or a late event would reach
// freed memory.
void stop_watch(Watch* w) {
  if (w->timer) g_source_remove(w->timer);
  if (w->monitor) {
    g_file_monitor_cancel(w->monitor);
    g_signal_handlers_disconnect_by_data(w->monitor, w);
    g_object_unref(w->monitor);
  }
  delete w;
}

// Anything but an integer gives 0, fractions included: 1.5 gives 0. Callers rely on that: 0 is the
// exit code by default and the id of no watch.
int int_arg(const json& args, const char* key) {
  if (!args.is_object()) return 0;
  auto it = args.find(key);
  return it != args.end() && it->is_number_integer() ? it->get<int>() : 0;
}

// Destroyed from the main loop, after the answer has gone out.
void destroy_later(GtkWindow* window) {
  // The reference taken for the callback keeps the pointer valid should the window be closed
  // before the idle runs; it is dropped after the destroy.
  g_idle_add(
      [](gpointer d) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(d));
        g_object_unref(d);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(window));
}

void toggle_maximize(GtkWindow* window) {
  if (gtk_window_is_maximized(window))
    gtk_window_unmaximize(window);
  else
    gtk_window_maximize(window);
}

// The request reaches us as a call from the page, with no button event attached, so the pointer's
// present position stands in for the event's. Without a display, seat or pointer nothing happens.
void start_drag(GtkWindow* window) {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  int x = 0, y = 0;
  // Gives root window coordinates, which gtk_window_begin_move_drag expects; the 1 passed there is
  // the primary button.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
}

// A window has no GdkWindow until it is realized; it then counts as having no state, so neither
// fullscreen nor minimized.
GdkWindowState window_state(GtkWindow* window) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window));
  return gw ? gdk_window_get_state(gw) : GdkWindowState(0);
}

// Sizes are in application pixels: at a scale factor of 2, a width of 800 covers 1600 device
// pixels.
json window_size(GtkWindow* w) {
  int width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  return json{{"width", width}, {"height", height}};
}

}  // namespace

// The shell operations by name. Each entry names the permission the page
// needs for it and whether it needs the window; call_shell_operation checks
// both before the handler runs. A handler answers through `reply` exactly
// once, now or later (the dialogs).
struct ShellOperations {
  using Handler = void (*)(Shell&, const json& args, ShellReply& reply);
  // Handlers marked Window use s.window_ without testing it, so a new entry that touches the
  // window must carry the mark.
  enum class Needs { Nothing, Window };
  struct Entry {
    const char* name;
    // NIBREL_OP fills this with the operation's own name, so each operation is granted separately.
    const char* permission;
    Needs needs;
    // A plain function pointer: the table's lambdas capture nothing and get all they need as
    // arguments.
    Handler run;
  };

  // A success carries JSON text, so a string arrives quoted and nullptr as null; a failure carries
  // its message as bare text.
  static void ok(ShellReply& reply, const json& value) { reply(true, value.dump()); }

  // The page's print dialog: WebKit ignores window.print() in a page that a
  // driver controls, so the page asks for the dialog here. It answers once
  // the dialog was cancelled or its print has ended, as window.print() would.
  static void print_dialog(Shell& s, ShellReply& reply) {
    if (!s.view_) return reply(false, "窗口已关闭");
    struct Ask {
      WebKitWebView* view;
      ShellReply reply;
    };
    // Running the dialog blocks until the user closes it, so it is started from an idle callback,
    // after the page's call has returned.
    g_idle_add(
        [](gpointer d) -> gboolean {
          // Takes over the request and frees it on return; the view's reference is separate and is
          // released by hand below.
          std::unique_ptr<Ask> ask(static_cast<Ask*>(d));
          WebKitPrintOperation* print = webkit_print_operation_new(ask->view);
          run_print_dialog(ask->view, print, [reply = std::move(ask->reply)] { reply(true, "null"); });
          // A print under way keeps the operation alive by itself. If this was the last reference,
          // the operation's signal closures go with it, and the cleanup in run_print_dialog sends
          // an answer still owed.
          g_object_unref(print);
          g_object_unref(ask->view);
          return G_SOURCE_REMOVE;
        },
        new Ask{WEBKIT_WEB_VIEW(g_object_ref(s.view_)), std::move(reply)});
  }

  // Built on the first call and constant from then on, which lets find() keep pointers into it.
  // Handlers that close the window or end the process reply first, while the page can still
  // receive the answer. Those that answer later move `reply` away and must not use it again.
  // app.shell_version packs two numbers into one: 2.44 gives 2 * 10000 + 44 * 100 = 24400.
  static const std::vector<Entry>& table() {
    using N = Needs;
    // clang-format off
#define NIBREL_OP(op_name, needs, ...) {op_name, op_name, needs, [](Shell& s, const json& args, ShellReply& reply) { (void)s; (void)args; __VA_ARGS__ }}
    // clang-format on
    static const std::vector<Entry> entries = {
      NIBREL_OP("app.version", N::Nothing, ok(reply, s.ctx_.product.version);),
      NIBREL_OP("app.name", N::Nothing, ok(reply, s.ctx_.product.name);),
      NIBREL_OP("app.identifier", N::Nothing, ok(reply, s.ctx_.product.identifier);),
      NIBREL_OP("app.shell_version", N::Nothing,
                ok(reply, webkit_get_major_version() * 10000 + webkit_get_minor_version() * 100);),

      NIBREL_OP("dialog.open", N::Window, file_dialog(s, args, false, std::move(reply));),
      NIBREL_OP("dialog.save", N::Window, file_dialog(s, args, true, std::move(reply));),
      NIBREL_OP("dialog.message", N::Window, message_dialog(s, args, std::move(reply));),

      NIBREL_OP("clipboard.read_image", N::Nothing, read_clipboard_image(std::move(reply));),

      NIBREL_OP("watch.start", N::Nothing, watch_start(s, args, reply);),
      NIBREL_OP("watch.stop", N::Nothing, watch_stop(s, args, reply);),
      NIBREL_OP("resources.close", N::Nothing, watch_stop(s, args, reply);),

      NIBREL_OP("window.close", N::Window, ok(reply, nullptr); s.close_window();),
      NIBREL_OP("window.destroy", N::Window, ok(reply, nullptr); destroy_later(s.window_);),
      NIBREL_OP("window.start_drag", N::Window, start_drag(s.window_); ok(reply, nullptr);),
      NIBREL_OP("window.toggle_maximize", N::Window, toggle_maximize(s.window_); ok(reply, nullptr);),
      NIBREL_OP("window.print", N::Window, print_dialog(s, reply);),
      NIBREL_OP("window.title", N::Window, const char* title = gtk_window_get_title(s.window_);
                ok(reply, title ? title : "");),
      NIBREL_OP("window.inner_size", N::Window, ok(reply, window_size(s.window_));),
      NIBREL_OP("window.outer_size", N::Window, ok(reply, window_size(s.window_));),
      NIBREL_OP("window.is_maximized", N::Window, ok(reply, bool(gtk_window_is_maximized(s.window_)));),
      NIBREL_OP("window.is_focused", N::Window, ok(reply, bool(gtk_window_is_active(s.window_)));),
      NIBREL_OP("window.is_decorated", N::Window, ok(reply, bool(gtk_window_get_decorated(s.window_)));),
      NIBREL_OP("window.is_resizable", N::Window, ok(reply, bool(gtk_window_get_resizable(s.window_)));),
      NIBREL_OP("window.is_visible", N::Window,
                ok(reply, bool(gtk_widget_get_visible(GTK_WIDGET(s.window_))));),
      NIBREL_OP("window.scale_factor", N::Window,
                ok(reply, gtk_widget_get_scale_factor(GTK_WIDGET(s.window_)));),
      NIBREL_OP("window.is_fullscreen", N::Window,
                ok(reply, bool(window_state(s.window_) & GDK_WINDOW_STATE_FULLSCREEN));),
      NIBREL_OP("window.is_minimized", N::Window,
                ok(reply, bool(window_state(s.window_) & GDK_WINDOW_STATE_ICONIFIED));),

      NIBREL_OP("process.exit", N::Nothing, ok(reply, nullptr); s.request_exit(int_arg(args, "code"));),
      NIBREL_OP("updater.check", N::Nothing, s.updater_->check(std::move(reply));),
      NIBREL_OP("updater.download", N::Nothing, s.updater_->download(s.update_progress(), std::move(reply));),
      NIBREL_OP("updater.install", N::Nothing, s.updater_->install(std::move(reply));),
      NIBREL_OP("updater.download_and_install", N::Nothing,
                s.updater_->download_and_install(s.update_progress(), std::move(reply));),

      NIBREL_OP("process.relaunch", N::Nothing, ok(reply, nullptr); s.relaunch_ = true; s.request_exit(0);),
    };
#undef NIBREL_OP
    return entries;
  }

  // Returns null for an unknown name. The map is filled once from table(); should a name occur
  // twice there, emplace keeps the first entry.
  static const Entry* find(const std::string& name) {
    static const auto by_name = [] {
      std::unordered_map<std::string, const Entry*> m;
      for (const Entry& e : table()) m.emplace(e.name, &e);
      return m;
    }();
    auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
  }

  static void watch_start(Shell& s, const json& args, ShellReply& reply) {
    const std::string path = str_arg(args, "path");
    if (path.empty()) return reply(false, "watch.start: 缺少 path");
    // The id is used up even if the start fails below, so a number is not handed out again.
    auto* w = new Watch{&s, s.next_watch_id_++, path};
    // A non-empty path proves that args is an object, so it can be indexed here. A negative or
    // fractional delay keeps the 2000 ms default; others are clamped, 5 to 10 and 90000 to 60000.
    if (args.contains("delayMs") && args["delayMs"].is_number_unsigned())
      w->delay_ms = std::clamp<guint>(args["delayMs"].get<guint>(), 10, 60000);
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    // With moves watched, a rename arrives as an event too, such as when an editor saves by
    // putting a new file in the old one's place.
    w->monitor = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
    g_object_unref(file);
    if (!w->monitor) {
      std::string text = error ? error->message : "cannot watch";
      if (error) g_error_free(error);
      // No handler is connected and the map does not know this watch yet, so a plain delete is
      // enough.
      delete w;
      return reply(false, text);
    }
    // `w` must be the handler's data, as stop_watch disconnects by that pointer.
    g_signal_connect(w->monitor, "changed", G_CALLBACK(watch_changed), w);
    // The map stores a bare pointer that stop_watch frees; it is entered before the reply so that
    // the page can stop the watch as soon as it knows the id.
    s.watches_[w->id] = w;
    ok(reply, w->id);
  }

  static void watch_stop(Shell& s, const json& args, ShellReply& reply) {
    // Ids start at 1: a missing id (0) stops nothing.
    auto it = s.watches_.find(int_arg(args, "id"));
    // An unknown or already stopped id also answers ok, so stopping twice does no harm.
    if (it != s.watches_.end()) {
      stop_watch(it->second);
      s.watches_.erase(it);
    }
    ok(reply, nullptr);
  }
};

// Runs one operation for the page. The checks go from permission to existence to window, and each
// failure replies and returns, so a handler runs only when all three have passed.
void Shell::call_shell_operation(const std::string& op, const json& args, ShellReply reply) {
  const ShellOperations::Entry* entry = ShellOperations::find(op);
  // An unknown operation is checked under its own name, so a page without the permission gets the
  // same refusal whether or not the operation exists.
  if (!ctx_.capability.allows(entry ? entry->permission : op)) {
    reply(false, op + " not allowed: the window \"main\" has no permission for it");
    return;
  }
  if (!entry) {
    reply(false, op + " 在此平台尚不可用");
    return;
  }
  if (entry->needs == ShellOperations::Needs::Window && !window_) {
    reply(false, "窗口已关闭");
    return;
  }
  // `reply` is passed by reference and may have been moved from when the handler returns, so
  // nothing may use it after this call.
  entry->run(*this, args, reply);
}

}  // namespace nibrel::shell

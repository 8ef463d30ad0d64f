// The application shell on GTK 3 and WebKitGTK: one GtkApplication with the
// window "main", its menu bar and web view, the page's command channel and
// the shell services the page may call.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_state.h"
#include "core/config.h"
#include "core/menu.h"
#include "services/app_handle.h"
#include "shell/updater.h"

namespace nibrel::shell {

// The page's answer for one shell operation: ok + JSON value, or an error.
using ShellReply = std::function<void(bool ok, std::string json_or_error)>;

class Shell : public AppHandle {
 public:
  Shell(GtkApplication* app, AppContext ctx, bool automation);
  ~Shell() override;

  // AppHandle
  std::optional<std::filesystem::path> app_data_dir() const override;
  std::int64_t now_ms() const override;
  void run_on_main(std::function<void()> task) override;
  void emit(const std::string& event, const std::string& json_payload) override;
  void refresh_recent_menu(const std::vector<std::string>& recents) override;
  Status print_main_view_to_pdf(const std::string& path) override;

  // Start-up: creates the window "main" and runs the setup hook.
  // Returns the setup hook's error, if any.
  std::optional<std::string> start(const std::vector<std::string>& first_args);

  // A later start handed over by the single-instance service.
  void on_second_instance(const std::vector<std::string>& args, const std::string& cwd);

  // An exit request: with a code it goes through; without one the page may
  // keep the program running (it then gets "menu" "quit").
  void request_exit(std::optional<int> code);

  AppStates& states() { return states_; }
  GtkWindow* main_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  const AppContext& context() const { return ctx_; }
  bool relaunch_requested() const { return relaunch_; }
  int exit_code() const { return exit_code_; }

  // Emits an event and calls `acked(true)` once the page has run its
  // listeners, or `acked(false)` when it did not within `timeout_ms`.
  void emit_with_ack(const std::string& event, const std::string& json_payload, int timeout_ms,
                     std::function<void(bool)> acked);

  // Page-callable shell operations ("shell:<service>.<op>").
  void call_shell_operation(const std::string& op, const nlohmann::json& args, ShellReply reply);

 private:
  void create_window();
  void create_web_view();
  void set_menu_bar(const Menu& menu);
  void finish(int code);
  void register_local_file_scheme();
  void save_window_state_now();
  // The updater's download progress goes to the page as "update-progress".
  Updater::Progress update_progress() {
    return [this](const std::string& json) { emit("update-progress", json); };
  }

 public:
  bool on_delete_event();
  // The window's close as its close button does it.
  void close_window();
  void mark_page_dead();
  // Loads the page again after its web process died; the navigation that
  // this starts is the one take_page_reload allows, once.
  void reload_dead_page();
  bool take_page_reload(const char* uri);
  // Whether the page's first load has committed (from then on the page is
  // never replaced).
  bool page_committed() const;
  void forget_window();

 private:
  friend struct ShellCallbacks;
  friend struct ShellOperations;

  GtkApplication* app_;
  AppContext ctx_;
  bool automation_;
  AppStates states_;
  std::thread::id main_thread_;
  GtkWindow* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  bool page_alive_ = true;
  bool page_committed_ = false;
  bool reload_pending_ = false;
  bool closing_ = false;
  bool state_saved_ = false;
  bool relaunch_ = false;
  int exit_code_ = 0;
  std::unique_ptr<Updater> updater_;
  std::map<int, struct Watch*> watches_;
  int next_watch_id_ = 1;
};

// The running program's path, read from /proc/self/exe when it started
// (once its file has been replaced, the link reads "… (deleted)").
const std::string& executable_path();

// Writes a start-up milestone to standard error when NIBREL_TRACE_STARTUP
// is set (benchmarks).
void trace_startup(const char* what);

// The application data directory: $XDG_DATA_HOME/ai.quarn.nibrel.
std::optional<std::filesystem::path> resolve_app_data_dir(const std::string& identifier);

}  // namespace nibrel::shell

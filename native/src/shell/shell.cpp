#include "shell/shell.h"

#include <glib-unix.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "core/file_args.h"
#include "core/menu.h"
#include "core/recents.h"
#include "shell/menu_bar.h"
#include "shell/pdf_print.h"
#include "shell/window_state.h"

namespace nibrel::shell {

using nlohmann::json;

std::optional<std::filesystem::path> resolve_app_data_dir(const std::string& identifier) {
  const char* base = g_get_user_data_dir();
  if (!base || !*base) return std::nullopt;
  return std::filesystem::path(base) / identifier;
}

Shell::Shell(GtkApplication* app, AppContext ctx, bool automation)
    : app_(app), ctx_(std::move(ctx)), automation_(automation), main_thread_(std::this_thread::get_id()) {
  // The end-to-end tests point the updater at their own server, key and
  // certificate; only a start under automation reads these.
  UpdaterConfig updater = ctx_.updater;
  std::string trust_file;
  if (automation_) {
    auto from_env = [](const char* name, std::string& into) {
      if (const char* v = g_getenv(name)) into = v;
    };
    from_env("NIBREL_TEST_UPDATER_ENDPOINT", updater.endpoint);
    from_env("NIBREL_TEST_UPDATER_PUBKEY", updater.pubkey);
    from_env("NIBREL_TEST_UPDATER_CA", trust_file);
  }
  updater_ = std::make_unique<Updater>(updater, ctx_.product.version, executable_path(), trust_file);
}

Shell::~Shell() = default;

std::optional<std::filesystem::path> Shell::app_data_dir() const {
  return resolve_app_data_dir(ctx_.product.identifier);
}

std::int64_t Shell::now_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void Shell::run_on_main(std::function<void()> task) {
  if (std::this_thread::get_id() == main_thread_) {
    task();
    return;
  }
  auto* boxed = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

namespace {

// How long a close or exit request waits for the page to take it before the
// page counts as hung and the request goes through.
constexpr int kPageAnswerMs = 8000;

// The script answers true only where a listener of the page took the event.
std::string emit_script(const std::string& event, const std::string& payload) {
  return "!!(window.__nibrel&&window.__nibrel.emit(" + json(event).dump() + "," + payload + "))";
}

}  // namespace

void Shell::emit(const std::string& event, const std::string& json_payload) {
  std::string script = emit_script(event, json_payload);
  run_on_main([this, script] {
    if (!view_) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  });
}

void Shell::emit_with_ack(const std::string& event, const std::string& json_payload, int timeout_ms,
                          std::function<void(bool)> acked) {
  if (!view_ || !page_alive_) {
    acked(false);
    return;
  }
  struct Pending {
    std::function<void(bool)> acked;
    bool done = false;
    guint timer = 0;
  };
  auto* p = new std::shared_ptr<Pending>(std::make_shared<Pending>());
  (*p)->acked = std::move(acked);
  auto* for_timer = new std::shared_ptr<Pending>(*p);
  (*p)->timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(timeout_ms),
      [](gpointer data) -> gboolean {
        auto& pend = *static_cast<std::shared_ptr<Pending>*>(data);
        pend->timer = 0;
        if (!pend->done) {
          pend->done = true;
          pend->acked(false);
        }
        return G_SOURCE_REMOVE;
      },
      for_timer, [](gpointer data) { delete static_cast<std::shared_ptr<Pending>*>(data); });
  std::string script = emit_script(event, json_payload);
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::shared_ptr<Pending>> pend(static_cast<std::shared_ptr<Pending>*>(data));
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, &error);
        const bool ok = error == nullptr && v && jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
        if (v) g_object_unref(v);
        if (error) g_error_free(error);
        auto& pp = *pend;
        if (pp->done) return;
        pp->done = true;
        if (pp->timer) g_source_remove(pp->timer);
        pp->timer = 0;
        pp->acked(ok);
      },
      p);
}

void Shell::set_menu_bar(const Menu& menu) {
  if (!window_) return;
  GtkWidget* bar =
      make_menu_bar(menu, window_, view_, [this](const std::string& id) { on_menu_event(*this, id); });
  if (menu_bar_) gtk_widget_destroy(menu_bar_);
  menu_bar_ = bar;
  gtk_box_pack_start(GTK_BOX(box_), menu_bar_, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(box_), menu_bar_, 0);
  gtk_widget_show_all(menu_bar_);
}

void Shell::refresh_recent_menu(const std::vector<std::string>& recents) {
  // The whole menu is built again and replaces the old one; a failure keeps
  // the old menu.
  run_on_main([this, recents] {
    auto menu = build_menu(recents);
    if (menu.ok()) set_menu_bar(menu.value());
  });
}

// The print must begin within the first wait (the file printer found and the
// web view printing); a print that has begun is waited for as long as it
// runs, up to the second bound, so that a long document's PDF is reported
// when it is written instead of sending the user to the print dialog while
// the first print still writes the file.
constexpr auto kPrintStartWait = std::chrono::seconds(60);
constexpr auto kPrintRunWait = std::chrono::minutes(15);

Status Shell::print_main_view_to_pdf(const std::string& path) {
  auto promise = std::make_shared<std::promise<Status>>();
  auto future = promise->get_future();
  auto settled = std::make_shared<std::atomic<bool>>(false);
  auto started = std::make_shared<std::atomic<bool>>(false);
  run_on_main([this, path, promise, settled, started] {
    if (!view_) {
      if (!settled->exchange(true)) promise->set_value(err("PrintToPdf 未成功"));
      return;
    }
    print_web_view_to_pdf(
        view_, path,
        [promise, settled](Status s) {
          if (!settled->exchange(true)) promise->set_value(std::move(s));
        },
        [started] { started->store(true); });
  });
  auto start_wait = std::chrono::duration_cast<std::chrono::milliseconds>(kPrintStartWait);
  if (const char* ms = g_getenv("NIBREL_TEST_PRINT_START_WAIT_MS"); ms && *ms)  // a test hook
    start_wait = std::chrono::milliseconds(std::strtoll(ms, nullptr, 10));
  const auto begun_by = std::chrono::steady_clock::now() + start_wait;
  bool ready = false;
  while (!ready && !started->load() && std::chrono::steady_clock::now() < begun_by)
    ready = future.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready;
  if (!ready && started->load()) ready = future.wait_for(kPrintRunWait) == std::future_status::ready;
  if (!ready) {
    settled->store(true);
    return err("PDF 生成超时或无响应");
  }
  return future.get();
}

std::optional<std::string> Shell::start(const std::vector<std::string>& first_args) {
  remember_command_line(first_args);
  create_window();
  trace_startup("window");
  // The setup hook: recent files, the menu, the files named on the command line.
  const auto recents = load_recents(*this);
  {
    std::lock_guard<std::mutex> lock(states_.recents.lock);
    states_.recents.paths = recents;
  }
  auto menu = build_menu(recents);
  if (!menu.ok()) return menu.error();
  set_menu_bar(menu.value());
  trace_startup("menu");
  auto files = collect_file_args();
  if (!files.empty()) {
    std::lock_guard<std::mutex> lock(states_.pending.lock);
    states_.pending.paths.insert(states_.pending.paths.end(), files.begin(), files.end());
  }
  return std::nullopt;
}

void Shell::on_second_instance(const std::vector<std::string>& args, const std::string& cwd) {
  if (window_) {
    gtk_window_deiconify(window_);
    gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
  }
  auto files = collect_file_args_from(args, cwd);
  if (files.empty()) return;
  {
    std::lock_guard<std::mutex> lock(states_.pending.lock);
    states_.pending.paths.insert(states_.pending.paths.end(), files.begin(), files.end());
  }
  emit("open-file", json(files).dump());
}

void Shell::finish(int code) {
  if (closing_) return;
  closing_ = true;
  exit_code_ = code;
  save_window_state_now();
  g_application_quit(G_APPLICATION(app_));
}

void Shell::request_exit(std::optional<int> code) {
  if (code) return finish(*code);
  if (!states_.ready.value.load() || !window_) return finish(0);
  // The page decides: it asks about unsaved tabs and ends the process itself.
  // A page that cannot answer does not keep the program alive.
  emit_with_ack("menu", "\"quit\"", kPageAnswerMs, [this](bool acked) {
    if (!acked) finish(0);
  });
}

bool Shell::on_delete_event() {
  if (closing_ || !states_.ready.value.load() || !page_alive_) {
    save_window_state_now();
    return false;  // let the window close
  }
  emit_with_ack("close-requested", "null", kPageAnswerMs, [this](bool acked) {
    if (!acked && window_) gtk_widget_destroy(GTK_WIDGET(window_));
  });
  return true;
}

void Shell::close_window() {
  if (!on_delete_event() && window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

}  // namespace nibrel::shell

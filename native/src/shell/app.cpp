// Start-up and application assembly: the configuration is built on a
// thread of its own, the GtkApplication is registered (a second start hands
// its command line to the running copy here and ends), then the window
// "main" and the setup hook, then the event loop.
#include <glib-unix.h>
#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <memory>

#include "shell/run.h"
#include "shell/shell.h"
#include "util/temp_file.h"

namespace nibrel {

namespace {

[[noreturn]] void fatal(const std::string& text) {
  std::cerr << "Nibrel: " << text << std::endl;
  std::_Exit(101);
}

struct ConfigJob {
  std::optional<AppContext> result;
  std::string failure;
};

AppContext build_context_on_thread() {
  ConfigJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* j = static_cast<ConfigJob*>(data);
        pthread_setname_np(pthread_self(), "gen-config");
        try {
          j->result.emplace(build_app_context(embedded_assets()));
        } catch (const std::exception& e) {
          j->failure = e.what();
        } catch (...) {
          j->failure = "unknown error";
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.result) fatal("the generated configuration failed during its creation: " + job.failure);
  return std::move(*job.result);
}

struct Runner {
  AppContext ctx;
  bool automation = false;
  std::unique_ptr<shell::Shell> shell;
  std::string setup_error;
};

std::vector<std::string> command_line_args(GApplicationCommandLine* cmdline) {
  gint argc = 0;
  gchar** argv = g_application_command_line_get_arguments(cmdline, &argc);
  std::vector<std::string> args;
  for (gint i = 0; i < argc; ++i) {
    gchar* utf8 = g_filename_display_name(argv[i]);
    args.emplace_back(utf8);
    g_free(utf8);
  }
  g_strfreev(argv);
  return args;
}

gint on_command_line(GApplication* gapp, GApplicationCommandLine* cmdline, gpointer data) {
  auto* r = static_cast<Runner*>(data);
  auto args = command_line_args(cmdline);
  const gchar* cwd_raw = g_application_command_line_get_cwd(cmdline);
  gchar* cwd = cwd_raw ? g_filename_display_name(cwd_raw) : g_strdup("");
  std::string dir = cwd;
  g_free(cwd);
  if (!r->shell) {
    r->shell = std::make_unique<shell::Shell>(GTK_APPLICATION(gapp), r->ctx, r->automation);
    if (auto e = r->shell->start(args)) {
      r->setup_error = *e;
      g_application_quit(gapp);
    }
  } else {
    // A later start: bring the window forward and pass its files on. Its
    // relative paths are taken against its own working directory.
    r->shell->on_second_instance(args, dir);
  }
  return 0;
}

gboolean on_exit_signal(gpointer data) {
  auto* r = static_cast<Runner*>(data);
  if (r->shell)
    r->shell->request_exit(std::nullopt);
  else
    g_application_quit(g_application_get_default());
  return G_SOURCE_CONTINUE;
}

std::string& start_executable() {
  static std::string path;
  return path;
}

void take_executable_path() {
  gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  start_executable() = exe ? exe : "";
  g_free(exe);
}

void relaunch_self(GApplication* gapp, int argc, char** argv) {
  // Let go of the single-instance name first, or the new copy would hand
  // its start to this one.
  if (GDBusConnection* bus = g_application_get_dbus_connection(gapp))
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
  // The path taken at start: after an update renamed the new program over
  // it, /proc/self/exe names the old, deleted file.
  std::string exe = shell::executable_path();
  std::vector<char*> args;
  args.push_back(exe.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  GError* error = nullptr;
  if (exe.empty() ||
      !g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
    std::cerr << "Nibrel: relaunch failed: " << (error ? error->message : "no executable path") << std::endl;
    if (error) g_error_free(error);
  }
}

// Whether a running copy owns the application's name on the session bus.
// Asked before registering, because registering as the first copy starts
// GTK, which needs a display, while a later start must not need one.
bool another_copy_runs(const std::string& identifier) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", identifier.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

// Registers on the session bus as the first copy or as a later start of a
// running one. A later start asks the running copy for its actions while
// registering, which gives up after 25 s when that copy's main loop is
// busy; its files must not be lost then, so it asks again for as long as
// the copy holds the name (the hand-over itself waits without a limit).
// Should the copy end meanwhile, this start becomes the first one.
void register_application(GApplication* app, const std::string& identifier) {
  bool gtk_ready = false;
  bool said_waiting = false;
  for (;;) {
    const bool remote = another_copy_runs(identifier);
    if (!remote && !gtk_ready) {
      if (!gtk_init_check(nullptr, nullptr))
        fatal("cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?); the window cannot be shown");
      gtk_ready = true;
    }
    GError* error = nullptr;
    if (g_application_register(app, nullptr, &error)) return;
    const std::string text = error ? error->message : "unknown error";
    const bool timed_out = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    if (error) g_error_free(error);
    const bool still_remote = another_copy_runs(identifier);
    const bool busy = timed_out && still_remote;
    const bool ended = remote && !still_remote;
    if (!busy && !ended) fatal("building the application failed: " + text);
    if (busy && !said_waiting) {
      std::cerr << "Nibrel: the running copy is busy; waiting to hand over" << std::endl;
      said_waiting = true;
    }
  }
}

}  // namespace

int run(int argc, char** argv) {
  take_executable_path();
  Runner runner{build_context_on_thread()};
  shell::trace_startup("configuration");
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) runner.automation = true;

  GtkApplication* app =
      gtk_application_new(runner.ctx.product.identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_object_set(app, "register-session", TRUE, nullptr);
  register_application(G_APPLICATION(app), runner.ctx.product.identifier);
  shell::trace_startup("registered");
  if (g_application_get_is_remote(G_APPLICATION(app))) {
    // A copy runs already: it gets this command line; no window here.
    const int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
  }
  // The first copy: what earlier copies that crashed left in the temporary
  // folder goes.
  remove_stale_temp_files();
  g_signal_connect(app, "command-line", G_CALLBACK(on_command_line), &runner);
  g_signal_connect(app, "query-end",
                   G_CALLBACK(+[](GtkApplication*, gpointer data) { on_exit_signal(data); }), &runner);
  g_unix_signal_add(SIGTERM, on_exit_signal, &runner);
  g_unix_signal_add(SIGINT, on_exit_signal, &runner);
  g_unix_signal_add(SIGHUP, on_exit_signal, &runner);

  g_application_run(G_APPLICATION(app), argc, argv);
  if (!runner.setup_error.empty()) fatal("Failed to setup app: " + runner.setup_error);
  int code = runner.shell ? runner.shell->exit_code() : 0;
  if (runner.shell && runner.shell->relaunch_requested()) relaunch_self(G_APPLICATION(app), argc, argv);
  runner.shell.reset();
  g_object_unref(app);
  return code;
}

int program_entry(int argc, char** argv) { return run(argc, argv); }

const std::string& shell::executable_path() { return start_executable(); }

}  // namespace nibrel

// The reference for the start-up benchmark: a bare GTK 3 + WebKitGTK 4.1
// window of the program's size that serves a built page folder from disk
// through a custom scheme (so module scripts load) and prints the same
// milestones as the program does with NIBREL_TRACE_STARTUP:
//   nibrel-startup load-committed <ms>  the page's first bytes arrived
//   nibrel-startup load-finished <ms>   the main frame finished loading
//   nibrel-startup page-ready <ms>      the page posted its first message
//   nibrel-startup-page <json>          1.5 s later: the page's performance
//                                       entries (navigation, marks, paints)
// (milliseconds since this process started). Every message to the handler
// "nibrel" is answered {"ok":true,"json":"[]"}, so the page's start-up runs
// as far as it can without the program behind it.
//
// With BARE_EVAL_SCRIPT set (the body of an async function), that script
// runs in the page a second after the first message and its result is
// printed as "bare-eval <json>"; then the window closes. The benchmark
// times the same command loop here as in the program.
//
// Usage: bare_webview DIST_DIR
// Built by bench/startup.mjs:
//   gcc -O2 bare_webview.c $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static char* dist_dir;
static gboolean page_ready_seen;
static WebKitWebView* web_view;

// Milliseconds since this process started, from /proc (the same clock and
// reading as the program's own milestones).
static double process_age_ms(void) {
  static double clock_ticks;
  if (!clock_ticks) clock_ticks = (double)sysconf(_SC_CLK_TCK);
  gchar* stat = NULL;
  if (!g_file_get_contents("/proc/self/stat", &stat, NULL, NULL)) return -1;
  const char* p = strrchr(stat, ')');
  unsigned long long start = 0;
  for (int field = 2; p && *p; ++p)
    if (*p == ' ' && ++field == 22) {
      start = strtoull(p + 1, NULL, 10);
      break;
    }
  g_free(stat);
  struct timespec boot;
  clock_gettime(CLOCK_BOOTTIME, &boot);
  return ((double)boot.tv_sec + boot.tv_nsec / 1e9 - start / clock_ticks) * 1000.0;
}

static void milestone(const char* what) { g_printerr("nibrel-startup %s %.1f\n", what, process_age_ms()); }

static const char* mime_for(const char* path) {
  static const char* const types[][2] = {
      {".html", "text/html"},   {".js", "text/javascript"}, {".mjs", "text/javascript"}, {".css", "text/css"},
      {".json", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},  {".ico", "image/x-icon"},
      {".woff2", "font/woff2"}, {".woff", "font/woff"},     {".ttf", "font/ttf"},        {".wasm", "application/wasm"},
  };
  for (size_t i = 0; i < G_N_ELEMENTS(types); ++i)
    if (g_str_has_suffix(path, types[i][0])) return types[i][1];
  return "application/octet-stream";
}

static void not_found(WebKitURISchemeRequest* request) {
  static const char body[] = "Not Found";
  GInputStream* stream = g_memory_input_stream_new_from_data(body, sizeof body - 1, NULL);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, sizeof body - 1);
  webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// bench://localhost/<path> -> DIST_DIR/<path>; ".." never leaves the folder.
static void serve_file(WebKitURISchemeRequest* request, gpointer unused) {
  (void)unused;
  const char* raw = webkit_uri_scheme_request_get_path(request);
  char* path = g_uri_unescape_string(raw && *raw ? raw : "/", NULL);
  if (!path || strstr(path, "..")) {
    g_free(path);
    return not_found(request);
  }
  if (strcmp(path, "/") == 0) {
    g_free(path);
    path = g_strdup("/index.html");
  }
  char* file = g_build_filename(dist_dir, path, NULL);
  gchar* data = NULL;
  gsize size = 0;
  if (!g_file_get_contents(file, &data, &size, NULL)) {
    g_free(file);
    g_free(path);
    return not_found(request);
  }
  GBytes* bytes = g_bytes_new_take(data, size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)size);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, mime_for(path));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
  g_free(file);
  g_free(path);
}

static void on_eval_done(GObject* source, GAsyncResult* result, gpointer unused) {
  (void)unused;
  GError* error = NULL;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) {
    char* text = jsc_value_to_json(value, 0);
    g_printerr("bare-eval %s\n", text ? text : "null");
    g_free(text);
    g_object_unref(value);
  } else {
    g_printerr("bare-eval-error %s\n", error ? error->message : "?");
    g_clear_error(&error);
  }
  gtk_main_quit();
}

static gboolean run_eval_script(gpointer unused) {
  (void)unused;
  webkit_web_view_call_async_javascript_function(web_view, g_getenv("BARE_EVAL_SCRIPT"), -1, NULL, NULL, NULL, NULL,
                                                 on_eval_done, NULL);
  return G_SOURCE_REMOVE;
}

static void on_page_timings(GObject* source, GAsyncResult* result, gpointer unused) {
  (void)unused;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, NULL);
  if (!value) return;
  char* text = jsc_value_to_string(value);
  g_printerr("nibrel-startup-page %s\n", text);
  g_free(text);
  g_object_unref(value);
}

static gboolean print_page_timings(gpointer unused) {
  (void)unused;
  webkit_web_view_evaluate_javascript(web_view, "JSON.stringify(performance.getEntries().map((e) => e.toJSON()))", -1,
                                      NULL, NULL, NULL, on_page_timings, NULL);
  return G_SOURCE_REMOVE;
}

static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer unused) {
  (void)manager;
  (void)unused;
  if (!page_ready_seen) {
    page_ready_seen = TRUE;
    milestone("page-ready");
    g_timeout_add(1500, print_page_timings, NULL);
    if (g_getenv("BARE_EVAL_SCRIPT")) g_timeout_add(1000, run_eval_script, NULL);
  }
  if (g_getenv("BARE_TRACE_MESSAGES")) {
    char* text = jsc_value_to_json(value, 0);
    g_printerr("bare-message %.1f %s\n", process_age_ms(), text ? text : "?");
    g_free(text);
  }
  JSCValue* answer = jsc_value_new_from_json(jsc_value_get_context(value), "{\"ok\":true,\"json\":\"[]\"}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer unused) {
  (void)view;
  (void)unused;
  if (event == WEBKIT_LOAD_COMMITTED) milestone("load-committed");
  if (event == WEBKIT_LOAD_FINISHED) milestone("load-finished");
}

int main(int argc, char** argv) {
  if (argc != 2) {
    g_printerr("usage: %s DIST_DIR\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    g_printerr("bare_webview: cannot open the display\n");
    return 1;
  }
  dist_dir = g_canonicalize_filename(argv[1], NULL);

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bench", serve_file, NULL, NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "nibrel", NULL);
  g_signal_connect(content, "script-message-with-reply-received::nibrel", G_CALLBACK(on_message), NULL);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1040, 720);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, NULL));
  g_object_unref(content);
  web_view = WEBKIT_WEB_VIEW(view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  gtk_widget_show_all(window);

  gtk_main();
  g_free(dist_dir);
  return 0;
}

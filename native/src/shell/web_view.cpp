// The window "main" and its web view: the page served from the embedded
// assets, the command channel, navigation rules and file drops.
#include <fontconfig/fontconfig.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "core/commands.h"
#include "core/font_lists.h"
#include "services/recovery.h"
#include "shell/js_value.h"
#include "shell/pdf_print.h"
#include "shell/shell.h"
#include "shell/window_state.h"
#include "util/text_util.h"

extern "C" const unsigned char nibrel_icon_png[];
extern "C" const unsigned char nibrel_icon_png_end[];

namespace nibrel::shell {

using nlohmann::json;

// Milliseconds since this process started, from /proc.
static double process_age_ms() {
  static const double clock_ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  gchar* stat = nullptr;
  if (!g_file_get_contents("/proc/self/stat", &stat, nullptr, nullptr)) return -1;
  const char* p = std::strrchr(stat, ')');
  unsigned long long start = 0;
  for (int field = 2; p && *p; ++p)
    if (*p == ' ' && ++field == 22) {
      start = std::strtoull(p + 1, nullptr, 10);
      break;
    }
  g_free(stat);
  struct timespec boot;
  clock_gettime(CLOCK_BOOTTIME, &boot);
  return (static_cast<double>(boot.tv_sec) + boot.tv_nsec / 1e9 - start / clock_ticks) * 1000.0;
}

bool tracing_startup() {
  static const bool on = g_getenv("NIBREL_TRACE_STARTUP") != nullptr;
  return on;
}

void trace_startup(const char* what) {
  if (tracing_startup()) g_printerr("nibrel-startup %s %.1f\n", what, process_age_ms());
}

namespace {

constexpr const char* kPageOrigin = "nibrel://localhost/";
constexpr const char* kPageUrl = "nibrel://localhost/index.html";

// True when the web engine passes over `family` in a font list: it takes a
// family only when fontconfig's match for it (after the configuration's
// substitutions) is that family, or one the configuration binds to it
// strongly. A family some rule puts anything in front of is kept.
bool font_family_missing(std::string_view family) {
  using Pattern = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;
  Pattern pattern(FcPatternCreate(), FcPatternDestroy);
  std::string name(family);
  if (!pattern ||
      !FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str())))
    return false;
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  // The families as configured, up to the last one bound strongly.
  std::vector<std::string> strong;
  std::size_t count = 0;
  FcValue value;
  FcValueBinding binding;
  for (int i = 0; FcPatternGetWithBinding(pattern.get(), FC_FAMILY, i, &value, &binding) == FcResultMatch;
       ++i) {
    if (value.type != FcTypeString) return false;
    strong.emplace_back(reinterpret_cast<const char*>(value.u.s));
    if (binding != FcValueBindingWeak) count = strong.size();
  }
  strong.resize(count);
  if (strong.empty() || g_ascii_strcasecmp(strong.front().c_str(), name.c_str()) != 0) return false;
  FcResult result = FcResultNoMatch;
  Pattern match(FcFontMatch(nullptr, pattern.get(), &result), FcPatternDestroy);
  FcChar8* matched = nullptr;
  if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &matched) != FcResultMatch) return false;
  for (const std::string& f : strong)
    if (g_ascii_strcasecmp(f.c_str(), reinterpret_cast<const char*>(matched)) == 0) return false;
  return true;
}

// The page's font lists without the families this machine lacks, as a style
// sheet of the page's own level (nullptr when nothing is left out).
WebKitUserStyleSheet* installed_font_sheet(const AssetSet& assets) {
  std::optional<std::string> css = assets.lookup("/assets/style.css");
  if (!css) return nullptr;
  std::string sheet = installed_font_lists(*css, font_family_missing);
  if (sheet.empty()) return nullptr;
  if (tracing_startup()) g_printerr("nibrel-startup-fonts %s\n", sheet.c_str());
  return webkit_user_style_sheet_new(sheet.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr);
}

bool starts_with(const char* s, const char* prefix) {
  return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

bool is_web_address(const char* uri) { return starts_with(uri, "http://") || starts_with(uri, "https://"); }

void open_with_system(const char* uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    g_warning("cannot open %s: %s", uri, error ? error->message : "?");
    if (error) g_error_free(error);
  }
}

// Turns on the engine's feature `identifier` when this engine has it.
void enable_engine_feature(WebKitSettings* settings, const char* identifier) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::strcmp(webkit_feature_get_identifier(feature), identifier) == 0)
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
  }
  webkit_feature_list_unref(features);
}

// Answers a request with `body` from memory.
void finish_with(WebKitURISchemeRequest* request, guint status, const char* reason, const char* content_type,
                 std::string body) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void finish_not_found(WebKitURISchemeRequest* request) {
  finish_with(request, 404, "Not Found", "text/plain", "Not Found");
}

void finish_with_text(WebKitURISchemeRequest* request, int status, const char* reason,
                      const std::string& text) {
  finish_with(request, static_cast<guint>(status), reason, "text/plain; charset=utf-8", text);
}

// A request header's value, percent-decoded; none when absent or not text.
std::optional<std::string> header_text(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* raw = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  if (!raw) return std::nullopt;
  char* decoded = g_uri_unescape_string(raw, nullptr);
  if (!decoded) return std::nullopt;
  std::string out = decoded;
  g_free(decoded);
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

// PUT nibrel://localhost/recovery: the crash-recovery record with the text as
// the request body (UTF-8) and the document's path and the time in the
// headers X-Nibrel-Path (absent for an untitled document) and
// X-Nibrel-Saved-At, percent-encoded; with X-Nibrel-Record (a record key)
// it is one of the further records of other unsaved documents instead of
// recovery.json. The page sends it this way so that a
// big text crosses as bytes, with none of the channel's conversions on either
// main thread; the file is written on a worker thread. Answers 204, or 400/500
// with the error text as the body.
void serve_recovery_write(Shell* shell, WebKitURISchemeRequest* request) {
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  std::string content;
  bool read_ok = true;
  if (body) {
    char piece[1 << 16];
    for (;;) {
      const gssize n = g_input_stream_read(body, piece, sizeof piece, nullptr, nullptr);
      if (n < 0) read_ok = false;
      if (n <= 0) break;
      content.append(piece, static_cast<std::size_t>(n));
    }
    g_object_unref(body);
  }
  const auto saved_at = header_text(request, "X-Nibrel-Saved-At");
  if (!read_ok || !saved_at || !is_valid_utf8(content))
    return finish_with_text(request, 400, "Bad Request", "恢复记录的请求无法读取");
  auto path = header_text(request, "X-Nibrel-Path");
  auto key = header_text(request, "X-Nibrel-Record");
  g_object_ref(request);
  std::thread([shell, request, path = std::move(path), key = std::move(key), content = std::move(content),
               saved_at = *saved_at] {
    Status written = key ? bodies::write_recovery_record(*shell, *key, path, content, saved_at)
                         : bodies::write_recovery(*shell, path, content, saved_at);
    shell->run_on_main([request, written = std::move(written)] {
      if (written)
        finish_with_text(request, 204, "No Content", "");
      else
        finish_with_text(request, 500, "Write Failed", written.error());
      g_object_unref(request);
    });
  }).detach();
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!starts_with(uri, kPageOrigin)) return finish_not_found(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::strcmp(method, "PUT") == 0) {
    // Only the program's own page, shown in its own view, writes.
    const char* shown = shell->web_view() ? webkit_web_view_get_uri(shell->web_view()) : nullptr;
    if (webkit_uri_scheme_request_get_web_view(request) != shell->web_view() ||
        !starts_with(shown, kPageOrigin))
      return finish_with_text(request, 403, "Forbidden", "该页面无权调用本程序的命令");
    if (std::strcmp(uri, "nibrel://localhost/recovery") == 0) return serve_recovery_write(shell, request);
    return finish_not_found(request);
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  char* decoded = g_uri_unescape_string(raw_path ? raw_path : "/", nullptr);
  std::string path = decoded ? decoded : "";
  g_free(decoded);
  if (path.empty() || path == "/") path = "/index.html";
  const double asked = tracing_startup() ? process_age_ms() : 0;
  const gint64 unpack_start = g_get_monotonic_time();
  auto bytes = shell->context().assets.lookup(path);
  if (tracing_startup())
    g_printerr("nibrel-startup-asset %s %zu %.2f %.1f\n", path.c_str(), bytes ? bytes->size() : 0,
               (g_get_monotonic_time() - unpack_start) / 1000.0, asked);
  if (!bytes) return finish_not_found(request);
  finish_with(request, 200, "OK", asset_mime_type(path), std::move(*bytes));
}

// The answer as the page's bridge reads it: {ok: true, json: text} or
// {ok: false, error: text}, built as a script object so that a long answer is
// not encoded and parsed once more on the way. Main thread only.
void send_reply(WebKitScriptMessageReply* reply, JSCContext* js, bool ok, const std::string& text) {
  JSCValue* answer = jsc_value_new_object(js, nullptr, nullptr);
  JSCValue* flag = jsc_value_new_boolean(js, ok);
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* body = jsc_value_new_string_from_bytes(js, bytes);
  jsc_value_object_set_property(answer, "ok", flag);
  jsc_value_object_set_property(answer, ok ? "json" : "error", body);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(body);
  g_bytes_unref(bytes);
  g_object_unref(flag);
  g_object_unref(answer);
}

// One reply to a page message, sent on the main thread exactly once.
struct PageReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  bool sent = false;

  PageReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {}
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;

  // The last holder may be a worker thread (the PDF commands): the reply and
  // the script context are let go on the main thread.
  ~PageReply() {
    struct Left {
      WebKitScriptMessageReply* reply;
      JSCContext* js;
      bool sent;
    };
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* left = static_cast<Left*>(data);
          if (!left->sent) send_reply(left->reply, left->js, false, "没有回应");
          webkit_script_message_reply_unref(left->reply);
          g_object_unref(left->js);
          return G_SOURCE_REMOVE;
        },
        new Left{reply, js, sent}, [](gpointer data) { delete static_cast<Left*>(data); });
  }

  void send(bool ok, const std::string& text) {
    if (sent) return;
    sent = true;
    // WebKit would hand a longer answer to the page as `undefined`.
    if (text.size() > kMaxPageAnswerBytes)
      return send_reply(reply, js, false, too_large_for_page(text.size()));
    send_reply(reply, js, ok, text);
  }
};

// For the start-up benchmark: the page's own timings (navigation, every
// script and style sheet fetched, its start-up steps' marks, the first paint)
// as one line "nibrel-startup-page <json>", in ms of the page's clock.
gboolean print_page_timings(gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (!shell->web_view()) return G_SOURCE_REMOVE;
  webkit_web_view_evaluate_javascript(
      shell->web_view(), "JSON.stringify(performance.getEntries().map((e) => e.toJSON()))", -1, nullptr,
      nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer) {
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        if (!value) return;
        g_printerr("nibrel-startup-page %s\n", js_string(value).c_str());
        g_object_unref(value);
      },
      nullptr);
  return G_SOURCE_REMOVE;
}

gboolean on_page_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                         gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  auto page_reply = std::make_shared<PageReply>(reply, jsc_value_get_context(value));
  // Only the program's own page reaches the channel.
  const char* current = shell->web_view() ? webkit_web_view_get_uri(shell->web_view()) : nullptr;
  if (!starts_with(current, kPageOrigin)) {
    page_reply->send(false, "该页面无权调用本程序的命令");
    return TRUE;
  }
  if (!jsc_value_is_object(value)) {
    page_reply->send(false, "命令请求必须是含 cmd 与 args 的对象");
    return TRUE;
  }
  JSCValue* cmd_v = jsc_value_object_get_property(value, "cmd");
  JSCValue* args_v = jsc_value_object_get_property(value, "args");
  std::string name;
  const bool has_name = jsc_value_is_string(cmd_v);
  if (has_name) name = js_string(cmd_v);
  json payload;
  bool payload_ok = true;
  std::string payload_error;
  if (!jsc_value_is_undefined(args_v)) {
    char* text = jsc_value_to_json(args_v, 0);
    if (text) {
      try {
        payload = json::parse(text);
      } catch (const std::exception& e) {
        payload_ok = false;
        payload_error = e.what();
      }
      g_free(text);
    } else {
      payload_ok = false;
      payload_error = "not representable as JSON";
    }
  }
  g_object_unref(cmd_v);
  g_object_unref(args_v);
  if (!has_name) {
    page_reply->send(false, "命令请求缺少命令名 cmd");
    return TRUE;
  }
  if (!payload_ok) {
    page_reply->send(false, "命令 " + name + " 的参数无法读取（" + payload_error + "）");
    return TRUE;
  }
  auto respond = [shell, page_reply](bool ok, std::string text) {
    shell->run_on_main([page_reply, ok, text = std::move(text)] { page_reply->send(ok, text); });
  };
  if (name.rfind("shell:", 0) == 0) {
    shell->call_shell_operation(name.substr(6), payload, respond);
    return TRUE;
  }
  CommandEnv env{*shell, shell->states(),
                 [](std::function<void()> task) { std::thread(std::move(task)).detach(); }};
  if (name == "take_pending_open" && !shell->states().ready.value.load()) {
    trace_startup("page-ready");
    if (tracing_startup()) g_timeout_add(1500, print_page_timings, shell);
  }
  if (!invoke_handler(env, name, payload, respond)) respond(false, command_not_found(name));
  return TRUE;
}

// The address without its fragment.
std::string_view without_fragment(const char* uri) {
  std::string_view u(uri ? uri : "");
  return u.substr(0, u.find('#'));
}

// A move to another fragment of the page already shown: the document stays.
bool is_same_document(WebKitNavigationAction* action, const char* current, const char* target) {
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return false;
    default:
      break;
  }
  return current && target && std::strchr(target, '#') &&
         without_fragment(current) == without_fragment(target);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* shell = static_cast<Shell*>(data);
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // The page's own first load; after it only in-page anchors: any other
    // load (another address of the page, a reload, a form) would replace the
    // page and drop every open document.
    // The one exception: the page loaded again after its web process died.
    const bool allowed =
        shell->page_committed()
            ? is_same_document(action, webkit_web_view_get_uri(view), uri) || shell->take_page_reload(uri)
            : starts_with(uri, kPageOrigin);
    if (allowed) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
  }
  if (is_web_address(uri) && webkit_navigation_action_is_user_gesture(action)) open_with_system(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (is_web_address(uri)) open_with_system(uri);
  return nullptr;  // no second window, ever
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* ctx, gint, gint, guint time, gpointer) {
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(ctx); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) {
      g_object_set_data(G_OBJECT(widget), "nibrel-drop", GINT_TO_POINTER(1));
      gtk_drag_get_data(widget, ctx, uri_list, time);
      g_signal_stop_emission_by_name(widget, "drag-drop");
      return TRUE;
    }
  }
  return FALSE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, GtkSelectionData* data,
                           guint, guint time, gpointer user) {
  if (!g_object_get_data(G_OBJECT(widget), "nibrel-drop")) return;
  g_object_set_data(G_OBJECT(widget), "nibrel-drop", nullptr);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  auto* shell = static_cast<Shell*>(user);
  json paths = json::array();
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** u = uris; u && *u; ++u) {
    gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
    if (path) {
      gchar* utf8 = g_filename_display_name(path);
      paths.push_back(utf8);
      g_free(utf8);
      g_free(path);
    }
  }
  g_strfreev(uris);
  gtk_drag_finish(ctx, TRUE, FALSE, time);
  if (!paths.empty()) shell->emit("drop", json{{"paths", paths}, {"x", x}, {"y", y}}.dump());
}

// A page whose process crashed or was ended for its memory is loaded again
// in a new process; its start offers back the unsaved texts that its tabs'
// recovery records hold. A process ended on purpose (the program closing)
// is not.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  shell->mark_page_dead();
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) shell->reload_dead_page();
}

}  // namespace

// A dead page is not ready: an exit request until its new page has started
// ends the program at once (its unsaved texts wait in the recovery records)
// instead of going to a page that is not listening yet.
void Shell::mark_page_dead() {
  page_alive_ = false;
  states_.ready.value.store(false);
}

void Shell::reload_dead_page() {
  if (closing_ || !view_) return;
  reload_pending_ = true;
  webkit_web_view_load_uri(view_, kPageUrl);
}

bool Shell::take_page_reload(const char* uri) {
  if (!reload_pending_ || !uri || std::strcmp(uri, kPageUrl) != 0) return false;
  reload_pending_ = false;
  return true;
}

bool Shell::page_committed() const { return page_committed_; }

void Shell::create_web_view() {
  std::string data_dir, cache_dir;
  if (auto dir = app_data_dir()) {
    data_dir = (*dir / "webview").string();
    cache_dir = (*dir / "webview-cache").string();
  }
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.empty() ? nullptr : data_dir.c_str(), "base-cache-directory",
      cache_dir.empty() ? nullptr : cache_dir.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(web_context_, "nibrel", serve_asset, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, "nibrel");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "nibrel");
  register_local_file_scheme();
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                       auto* shell = static_cast<Shell*>(data);
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, "Nibrel");
                       webkit_application_info_set_version(info, NIBREL_VERSION_MAJOR, NIBREL_VERSION_MINOR,
                                                           NIBREL_VERSION_PATCH);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(
                           session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                             return static_cast<Shell*>(d)->web_view();
                           }),
                           shell);
                     }),
                     this);
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "nibrel", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::nibrel", G_CALLBACK(on_page_message), this);
  if (WebKitUserStyleSheet* fonts = installed_font_sheet(ctx_.assets)) {
    webkit_user_content_manager_add_style_sheet(content, fonts);
    webkit_user_style_sheet_unref(fonts);
  }
  trace_startup("font lists");

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                       "user-content-manager", content, "is-controlled-by-automation",
                                       automation_ ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("NIBREL_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                              g_getenv("NIBREL_CONSOLE") != nullptr);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Each frame composites only what changed since the last: an idle window
  // whose cursor blinks draws the cursor's few pixels, not the whole window,
  // twice a blink (the editor's cursor, and the engine's own hidden caret).
  enable_engine_feature(settings, "UseDamagingInformationForCompositing");
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  install_print_dialog(view_);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer data) {
                     if (ev != WEBKIT_LOAD_COMMITTED) return;
                     auto* shell = static_cast<Shell*>(data);
                     shell->page_committed_ = true;
                     shell->page_alive_ = true;
                   }),
                   this);
  // The page's window.close(), or a driver closing the view: the window's
  // close, with the page asking about unsaved changes.
  g_signal_connect(
      view_, "close",
      G_CALLBACK(+[](WebKitWebView*, gpointer data) { static_cast<Shell*>(data)->close_window(); }), this);
  if (ctx_.window.file_drop) {
    g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
  }
  if (tracing_startup()) {
    // Start-up timing for the benchmarks: milliseconds since the process began.
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer) {
                       if (ev == WEBKIT_LOAD_COMMITTED) trace_startup("load-committed");
                       if (ev == WEBKIT_LOAD_FINISHED) trace_startup("load-finished");
                     }),
                     nullptr);
  }
  trace_startup("web-view");
  webkit_web_view_load_uri(view_, kPageUrl);
}

void Shell::create_window() {
  const WindowConfig& w = ctx_.window;
  window_ = GTK_WINDOW(gtk_application_window_new(app_));
  gtk_window_set_title(window_, w.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(w.width), static_cast<int>(w.height));
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(w.min_width);
  hints.min_height = static_cast<int>(w.min_height);
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, w.resizable);
  gtk_window_set_decorated(window_, w.decorations);
  GInputStream* icon_stream = g_memory_input_stream_new_from_data(
      nibrel_icon_png, static_cast<gssize>(nibrel_icon_png_end - nibrel_icon_png), nullptr);
  if (GdkPixbuf* icon = gdk_pixbuf_new_from_stream(icon_stream, nullptr, nullptr)) {
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
  }
  g_object_unref(icon_stream);

  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), box_);
  create_web_view();
  gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);

  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     return static_cast<Shell*>(data)->on_delete_event() ? TRUE : FALSE;
                   }),
                   this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* shell = static_cast<Shell*>(data);
                     shell->forget_window();
                     shell->request_exit(std::nullopt);
                   }),
                   this);
  track_window_state(window_);
  if (auto dir = app_data_dir()) restore_window_state(window_, *dir / ".window-state.json");
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void Shell::forget_window() {
  save_window_state_now();
  window_ = nullptr;
  view_ = nullptr;
  menu_bar_ = nullptr;
}

void Shell::save_window_state_now() {
  if (window_ && !state_saved_)
    if (auto dir = app_data_dir()) save_window_state(window_, *dir / ".window-state.json");
  state_saved_ = true;
}

}  // namespace nibrel::shell

// Local files the page shows (a video in the reading view) come through
// "nibrel-file://localhost/<percent-encoded absolute path>", with Range
// requests answered so that media can seek.
#include <gio/gio.h>
#include <libsoup/soup.h>

#include <cstdlib>
#include <string>

#include "shell/shell.h"

namespace nibrel::shell {

namespace {

constexpr goffset kRangePiece = 8 * 1024 * 1024;

const char* mime_for(const std::string& path) {
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
  gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
  g_free(type);
  static thread_local std::string kept;
  kept = mime ? mime : "application/octet-stream";
  g_free(mime);
  return kept.c_str();
}

void fail(WebKitURISchemeRequest* request, int status, const char* reason) {
  GInputStream* empty = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(empty);
}

void serve_local_file(WebKitURISchemeRequest* request, gpointer) {
  const char* raw = webkit_uri_scheme_request_get_path(request);
  char* decoded = g_uri_unescape_string(raw ? raw : "", nullptr);
  std::string path = decoded ? decoded : "";
  g_free(decoded);
  if (path.empty() || path[0] != '/') return fail(request, 404, "Not Found");
  GFile* file = g_file_new_for_path(path.c_str());
  GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_SIZE "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                      G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  if (!info || g_file_info_get_file_type(info) != G_FILE_TYPE_REGULAR) {
    if (info) g_object_unref(info);
    g_object_unref(file);
    return fail(request, 404, "Not Found");
  }
  const goffset size = g_file_info_get_size(info);
  g_object_unref(info);
  GFileInputStream* stream = g_file_read(file, nullptr, nullptr);
  g_object_unref(file);
  if (!stream) return fail(request, 403, "Forbidden");

  goffset start = 0, end = size - 1;
  bool partial = false;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    const char* range = soup_message_headers_get_one(headers, "Range");
    if (range && g_str_has_prefix(range, "bytes=")) {
      const char* spec = range + 6;
      char* after = nullptr;
      bool open_ended = false;
      if (*spec == '-') {  // the last N bytes
        const goffset n = std::strtoll(spec + 1, &after, 10);
        start = n >= size ? 0 : size - n;
      } else {
        start = std::strtoll(spec, &after, 10);
        if (after && *after == '-' && after[1])
          end = std::strtoll(after + 1, nullptr, 10);
        else
          open_ended = true;
      }
      if (start >= size || start > end) {
        g_object_unref(stream);
        return fail(request, 416, "Range Not Satisfiable");
      }
      if (end >= size) end = size - 1;
      // An open range is answered a piece at a time; the player asks on.
      if (open_ended && end - start + 1 > kRangePiece) end = start + kRangePiece - 1;
      partial = true;
    }
  }
  const goffset length = size == 0 ? 0 : end - start + 1;
  GInputStream* body = G_INPUT_STREAM(stream);
  if (partial) {
    // A range is read whole (at most one piece for open ranges), so that the
    // answer holds exactly the bytes it announces.
    if (start > 0) g_seekable_seek(G_SEEKABLE(stream), start, G_SEEK_SET, nullptr, nullptr);
    GBytes* bytes = g_input_stream_read_bytes(body, static_cast<gsize>(length), nullptr, nullptr);
    g_object_unref(stream);
    if (!bytes || g_bytes_get_size(bytes) != static_cast<gsize>(length)) {
      if (bytes) g_bytes_unref(bytes);
      return fail(request, 500, "Read Error");
    }
    body = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
  webkit_uri_scheme_response_set_content_type(response, mime_for(path));
  SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(out, "Accept-Ranges", "bytes");
  soup_message_headers_append(out, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(out, "Access-Control-Expose-Headers", "Content-Range, Accept-Ranges");
  if (partial) {
    gchar* cr = g_strdup_printf("bytes %" G_GINT64_FORMAT "-%" G_GINT64_FORMAT "/%" G_GINT64_FORMAT, start, end, size);
    soup_message_headers_append(out, "Content-Range", cr);
    g_free(cr);
    webkit_uri_scheme_response_set_status(response, 206, "Partial Content");
  } else {
    webkit_uri_scheme_response_set_status(response, 200, "OK");
  }
  webkit_uri_scheme_response_set_http_headers(response, out);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(body);
}

}  // namespace

void Shell::register_local_file_scheme() {
  webkit_web_context_register_uri_scheme(web_context_, "nibrel-file", serve_local_file, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, "nibrel-file");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "nibrel-file");
}

}  // namespace nibrel::shell

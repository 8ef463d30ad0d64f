// Local files the page reads come through
// "nibrel-file://localhost/<percent-encoded absolute path>": every document
// it opens, and the videos of the reading view, with Range requests
// answered so that media can seek.
#include <gio/gio.h>
#include <libsoup/soup.h>

#include <string>

#include "shell/shell.h"
#include "util/byte_range.h"

namespace nibrel::shell {

namespace {

constexpr std::uint64_t kRangePiece = 8 * 1024 * 1024;
constexpr std::uint64_t kWholePiece = 64 * 1024 * 1024;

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

// The headers of every answer, a failure's too: without the page's leave to
// read it, a failed answer reaches the page only as a failed load.
SoupMessageHeaders* answer_headers(goffset length) {
  SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The page reads the length before the body: a text too large for it is not fetched.
  soup_message_headers_set_content_length(out, length);
  soup_message_headers_append(out, "Accept-Ranges", "bytes");
  soup_message_headers_append(out, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(out, "Access-Control-Expose-Headers", "Content-Range, Accept-Ranges");
  return out;
}

void fail(WebKitURISchemeRequest* request, int status, const char* reason) {
  GInputStream* empty = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_http_headers(response, answer_headers(0));  // takes the headers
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

  const char* range = nullptr;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request))
    range = soup_message_headers_get_one(headers, "Range");
  // Every range is answered a piece at a time, the player asks on; so no
  // request makes the program hold more than one piece.
  const RangeAnswer asked = answer_range(range, static_cast<std::uint64_t>(size), kRangePiece);
  if (asked.kind == RangeAnswer::kUnsatisfiable) {
    g_object_unref(stream);
    return fail(request, 416, "Range Not Satisfiable");
  }
  const bool partial = asked.kind == RangeAnswer::kPartial;
  const goffset start = partial ? static_cast<goffset>(asked.start) : 0;
  const goffset end = partial ? static_cast<goffset>(asked.end) : size - 1;
  const goffset length = size == 0 ? 0 : end - start + 1;
  GInputStream* body = G_INPUT_STREAM(stream);
  if (partial || size <= static_cast<goffset>(kWholePiece)) {
    // A range (at most one piece) is read whole, so that the answer holds
    // exactly the bytes it announces. A whole file up to a piece (a document
    // the page opens) is read at once too: WebKit then takes its body from
    // memory rather than by a read on GIO's thread pool for each of its
    // small buffers.
    GBytes* bytes = start == 0 || g_seekable_seek(G_SEEKABLE(stream), start, G_SEEK_SET, nullptr, nullptr)
                        ? g_input_stream_read_bytes(body, static_cast<gsize>(length), nullptr, nullptr)
                        : nullptr;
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
  SoupMessageHeaders* out = answer_headers(length);
  if (partial) {
    gchar* cr = g_strdup_printf("bytes %" G_GINT64_FORMAT "-%" G_GINT64_FORMAT "/%" G_GINT64_FORMAT, start,
                                end, size);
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

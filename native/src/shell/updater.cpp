/*
 * Fetches a release record and the program file it offers with libsoup's asynchronous calls, then
 * renames the file over the running executable. A check stores the offer in offered_, a download
 * needs that offer and leaves its path in downloaded_, and an install uses up that path, so the
 * calls must come in this order. A download runs as a chain of callbacks sharing one Download
 * object, and finish_download ends it both on success and on failure. The shared members have no
 * lock: the callbacks run in the main context that started the request, while busy_ keeps a second
 * download or an install out between callbacks.
 */
#include "shell/updater.h"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "util/fd_util.h"
#include "util/os_error.h"

namespace nibrel::shell {

using nlohmann::json;

namespace {

// No release of this program comes near this; a larger answer is refused.
constexpr goffset kMaxDownload = 512 * 1024 * 1024;
// Upper bound of one body read, and so of the bytes behind one "Progress" event.
constexpr gsize kChunk = 64 * 1024;
constexpr const char* kBusy = "更新正在下载或安装，请稍候";

// The comparison ignores case because it sees the address as written; the checks on a parsed GUri
// can use a plain compare, since GLib lowercases the scheme.
bool is_https(const char* uri) { return g_ascii_strncasecmp(uri, "https://", 8) == 0; }

// A redirect may only lead to another HTTPS address.
void refuse_plain_redirect(SoupMessage* msg, gpointer cancellable) {
  // "restarted" fires before the message is sent again, when its URI is already the new one, so
  // cancelling here stops the request to the plain address.
  if (g_strcmp0(g_uri_get_scheme(soup_message_get_uri(msg)), "https") != 0) {
    // Cancelling alone would surface as a general "cancelled" error; this mark lets transfer_error
    // name the real cause.
    g_object_set_data(G_OBJECT(msg), "nibrel-plain-redirect", GINT_TO_POINTER(1));
    g_cancellable_cancel(G_CANCELLABLE(cancellable));
  }
}

// A GET of an HTTPS address, or the error text.
SoupMessage* new_get(const std::string& url, GCancellable* cancellable, std::string& error) {
  if (!is_https(url.c_str())) {
    error = "更新地址不是 HTTPS：" + url;
    return nullptr;
  }
  SoupMessage* msg = soup_message_new("GET", url.c_str());
  if (!msg) {
    error = "更新地址无效：" + url;
    return nullptr;
  }
  // The handler borrows the cancellable without taking a reference, so callers must keep it alive
  // as long as the message; both release the message first.
  g_signal_connect(msg, "restarted", G_CALLBACK(refuse_plain_redirect), cancellable);
  return msg;
}

// Turns a failed transfer into the text for the page. The redirect mark is looked at first because
// the GError then only reports the cancellation; a null error gives a general connection text.
std::string transfer_error(SoupMessage* msg, GError* error) {
  if (msg && g_object_get_data(G_OBJECT(msg), "nibrel-plain-redirect"))
    return "更新服务器把请求转到了非 HTTPS 地址";
  std::string text = error ? error->message : "连接失败";
  if (error && error->domain == G_TLS_ERROR) text = "无法验证更新服务器的证书：" + text;
  return text;
}

std::string status_error(SoupMessage* msg) {
  return "更新服务器回答 HTTP " + std::to_string(soup_message_get_status(msg));
}

bool is_2xx(SoupMessage* msg) {
  const guint status = soup_message_get_status(msg);
  return status >= 200 && status < 300;
}

// A path without a slash gives ".", so the result can always be joined with a file name.
std::string folder_of(const std::string& path) {
  gchar* dir = g_path_get_dirname(path.c_str());
  std::string d = dir;
  g_free(dir);
  return d;
}

}  // namespace

// State of one running download, passed as user data from callback to callback and deleted by
// finish_download. An empty path means that no file was created and busy_ was not set for it.
struct Updater::Download {
  Updater* owner;
  Progress progress;
  Reply reply;
  PublicKey key;
  Signature signature;
  SoupMessage* msg = nullptr;
  GCancellable* cancellable = g_cancellable_new();
  GInputStream* body = nullptr;
  std::string path;
  int fd = -1;
  FileHash hash;
  goffset received = 0;
};

Updater::Updater(UpdaterConfig config, std::string current_version, std::string executable,
                 std::string trust_file)
    : config_(std::move(config)),
      current_version_(std::move(current_version)),
      executable_(std::move(executable)) {
  // Both values are seconds. "timeout" limits the wait on a single socket operation, not the whole
  // transfer, so a long download may run on while data keeps arriving.
  session_ = soup_session_new_with_options("timeout", 60, "idle-timeout", 60, nullptr);
  if (!trust_file.empty()) {
    GError* error = nullptr;
    GTlsDatabase* db = g_tls_file_database_new(trust_file.c_str(), &error);
    if (db) {
      g_object_set(session_, "tls-database", db, nullptr);
      g_object_unref(db);
    } else {
      // An unusable file is only reported; the session then keeps its default certificate
      // database.
      g_printerr("Nibrel: the updater's trust file is unusable: %s\n", error ? error->message : "?");
      if (error) g_error_free(error);
    }
  }
}

Updater::~Updater() {
  // A download cut short by the end of the program leaves nothing behind.
  for (const std::string& path : {downloading_, downloaded_})
    if (!path.empty()) ::unlink(path.c_str());
  g_object_unref(session_);
}

void Updater::check(Reply reply) {
  if (config_.endpoint.empty()) return reply(false, "未配置更新服务器");
  // The key plays no part in reading the record, but a bad one would make every later download
  // fail, so it is reported before any request goes out.
  if (auto key = parse_public_key(config_.pubkey); !key) return reply(false, key.error());
  std::string error;
  GCancellable* cancellable = g_cancellable_new();
  SoupMessage* msg = new_get(config_.endpoint, cancellable, error);
  if (!msg) {
    g_object_unref(cancellable);
    return reply(false, error);
  }
  struct Check {
    Updater* owner;
    Reply reply;
    SoupMessage* msg;
    GCancellable* cancellable;
  };
  // Owns the message and the cancellable until the callback has released them; the unique_ptr
  // there frees the struct itself.
  auto* c = new Check{this, std::move(reply), msg, cancellable};
  soup_session_send_and_read_async(
      session_, msg, G_PRIORITY_DEFAULT, cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Check> c(static_cast<Check*>(data));
        GError* error = nullptr;
        GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
        std::optional<std::string> failure;
        json answer = nullptr;
        // A failed check leaves offered_ as it was, so an earlier offer can still be downloaded. A
        // 204 answer or a record with no newer release clears it and answers "null", the initial
        // value of answer.
        if (!bytes) {
          failure = transfer_error(c->msg, error);
        } else if (g_strcmp0(g_uri_get_scheme(soup_message_get_uri(c->msg)), "https") != 0) {
          failure = "更新服务器把请求转到了非 HTTPS 地址";
        } else if (soup_message_get_status(c->msg) == SOUP_STATUS_NO_CONTENT) {
          c->owner->offered_.reset();
        } else if (!is_2xx(c->msg)) {
          failure = status_error(c->msg);
        } else {
          gsize size = 0;
          // An empty body can give a null pointer, which is replaced by "" before the view is
          // built.
          const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
          auto release = parse_release(std::string_view(data ? data : "", size), c->owner->current_version_);
          // Two levels: the outer result says whether the record could be read, the inner optional
          // whether it offers a release.
          if (!release) {
            failure = release.error();
          } else if (!release->has_value()) {
            c->owner->offered_.reset();
          } else {
            const Release& r = **release;
            answer = json{{"version", r.version},
                          {"currentVersion", c->owner->current_version_},
                          {"body", r.notes},
                          {"date", r.pub_date},
                          {"rawJson", json::parse(r.raw, nullptr, false)}};
            c->owner->offered_ = r;
          }
        }
        if (error) g_error_free(error);
        if (bytes) g_bytes_unref(bytes);
        g_object_unref(c->msg);
        g_object_unref(c->cancellable);
        if (failure)
          c->reply(false, *failure);
        else
          c->reply(true, answer.dump());
      },
      c);
}

void Updater::download(Progress progress, Reply reply) {
  // The refusals up to the creation of Download call reply directly, before anything has been
  // allocated or marked busy.
  if (busy_) return reply(false, kBusy);
  if (!offered_) return reply(false, "没有可下载的更新，请先检查更新");
  auto key = parse_public_key(config_.pubkey);
  if (!key) return reply(false, key.error());
  auto signature = parse_signature(offered_->signature);
  if (!signature) return reply(false, signature.error());
  // The file is hashed piece by piece as it arrives, so at the end only its hash is at hand to
  // compare with the signature.
  if (!signature->prehashed) return reply(false, "签名是旧的不预先散列的格式，不予接受");

  // Key and signature are copied in, so a check that replaces offered_ during the transfer does
  // not change what this file is measured against.
  auto* d = new Download{this, std::move(progress), std::move(reply), *key, *signature};
  std::string error;
  d->msg = new_get(offered_->url, d->cancellable, error);
  if (!d->msg) return finish_download(d, error);
  // The new program is written beside the running one, so that putting it
  // in place is one rename; a folder we may not write fails here, before
  // anything is closed or fetched.
  std::string tmpl = folder_of(executable_) + "/.nibrel-update-XXXXXX";
  // The call replaces the X's inside tmpl, so the real name is known only afterwards. Mode 0600
  // keeps the file private and not executable until install_now sets its mode.
  d->fd = g_mkstemp_full(tmpl.data(), O_RDWR | O_CLOEXEC, 0600);
  if (d->fd < 0)
    return finish_download(
        d, "无法写入程序所在的文件夹 " + folder_of(executable_) + "：" + os_error_text(errno));
  d->path = tmpl;
  // Recorded so that the destructor can remove the partial file if the program ends during the
  // transfer.
  downloading_ = tmpl;
  busy_ = true;
  // Completes once the response headers are in; the body is then read as a stream rather than
  // gathered in memory.
  soup_session_send_async(
      session_, d->msg, G_PRIORITY_DEFAULT, d->cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* d = static_cast<Download*>(data);
        GError* error = nullptr;
        d->body = soup_session_send_finish(SOUP_SESSION(source), result, &error);
        if (!d->body) {
          const std::string text = transfer_error(d->msg, error);
          if (error) g_error_free(error);
          return finish_download(d, text);
        }
        if (!is_2xx(d->msg)) return finish_download(d, status_error(d->msg));
        SoupMessageHeaders* headers = soup_message_get_response_headers(d->msg);
        json started = json::object();
        // A chunked answer has no stated length: "Started" then carries empty data, and the size
        // limit rests on the count kept while reading.
        if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
          const goffset length = soup_message_headers_get_content_length(headers);
          if (length > kMaxDownload) return finish_download(d, "更新文件过大");
          started["contentLength"] = length;
        }
        d->progress(json{{"event", "Started"}, {"data", started}}.dump());
        // next starts one read and done handles it before asking for another, so pieces are
        // written and hashed in stream order.
        struct Reader {
          static void next(Download* d) {
            g_input_stream_read_bytes_async(d->body, kChunk, G_PRIORITY_DEFAULT, d->cancellable, done, d);
          }
          static void done(GObject* source, GAsyncResult* result, gpointer data) {
            auto* d = static_cast<Download*>(data);
            GError* error = nullptr;
            GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
            if (!bytes) {
              const std::string text = transfer_error(d->msg, error);
              if (error) g_error_free(error);
              return finish_download(d, "下载中断：" + text);
            }
            gsize size = 0;
            const char* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
            // An empty piece marks the end of the stream, the only way to finish_download without
            // an error.
            if (size == 0) {
              g_bytes_unref(bytes);
              return finish_download(d, std::nullopt);
            }
            // Counted before writing, so nothing beyond the limit reaches the disk: 8192 full
            // pieces of 64 KiB make exactly 512 MiB and pass, one byte more is refused.
            d->received += static_cast<goffset>(size);
            Status written = d->received > kMaxDownload ? Status(err("更新文件过大"))
                                                        : write_all(d->fd, std::string_view(chunk, size));
            // Only written pieces enter the hash. chunk points into bytes, so the release has to
            // come after this line.
            if (written) d->hash.update(chunk, size);
            g_bytes_unref(bytes);
            if (!written) return finish_download(d, "写入更新文件失败：" + written.error());
            // chunkLength is the size of this piece, not the running total; the receiver has to
            // add them up.
            d->progress(json{{"event", "Progress"}, {"data", {{"chunkLength", size}}}}.dump());
            next(d);
          }
        };
        Reader::next(d);
      },
      d);
}

// Ends a download: on success the file is checked against its signature
// and kept for the install; on any failure it goes.
void Updater::finish_download(Download* d, std::optional<std::string> error) {
  // Keeps d alive to the end of the function, since its callbacks are still called in the last
  // lines.
  std::unique_ptr<Download> owned(d);
  Updater* self = d->owner;
  if (!error && !d->path.empty()) {
    if (Status v = verify_signature(d->key, d->signature, d->hash.finish()); !v)
      error = v.error();
    else if (::fsync(d->fd) != 0)
      error = "写入更新文件失败：" + os_error_text(errno);
  }
  if (d->fd >= 0) ::close(d->fd);
  if (d->body) g_object_unref(d->body);
  if (d->msg) g_object_unref(d->msg);
  g_object_unref(d->cancellable);
  // The reply may call install at once, as download_and_install does, so busy_ must be cleared and
  // downloaded_ set before it runs.
  if (!d->path.empty()) {  // busy from the file's creation on
    self->busy_ = false;
    self->downloading_.clear();
  }
  if (error) {
    if (!d->path.empty()) ::unlink(d->path.c_str());
    return d->reply(false, *error);
  }
  // Only a successful download replaces an earlier one; after a failure the earlier file stays
  // ready to install.
  if (!self->downloaded_.empty() && self->downloaded_ != d->path) ::unlink(self->downloaded_.c_str());
  self->downloaded_ = d->path;
  d->progress(json{{"event", "Finished"}, {"data", json::object()}}.dump());
  d->reply(true, "null");
}

// Returns an empty string on success, otherwise the error text. A failure up to and including the
// rename keeps downloaded_, so the install can be tried again.
std::string Updater::install_now() {
  if (downloaded_.empty()) return "没有已下载并校验过的更新";
  struct stat st {};
  if (::stat(executable_.c_str(), &st) != 0)
    return "找不到正在运行的程序 " + executable_ + "：" + os_error_text(errno);
  const int fd = ::open(downloaded_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "打不开已下载的更新：" + os_error_text(errno);
  std::string failure;
  // Gives the new file the permission bits of the old program, such as 0755 in place of 0600, and
  // flushes it before the rename, so that the name never points to unwritten content.
  if (::fchmod(fd, st.st_mode & 07777) != 0 || ::fsync(fd) != 0) failure = os_error_text(errno);
  ::close(fd);
  // Both paths lie in one folder, so the rename swaps the file in a single step; the running
  // process keeps executing the old file's inode.
  if (failure.empty() && ::rename(downloaded_.c_str(), executable_.c_str()) != 0)
    failure = os_error_text(errno);
  if (!failure.empty()) return "无法替换程序 " + executable_ + "：" + failure;
  downloaded_.clear();
  // Flushing the folder makes the rename itself durable. A failure here is not reported, as the
  // program has already been replaced.
  const int dir = ::open(folder_of(executable_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return "";
}

void Updater::install(Reply reply) {
  // Refuses during a running download even if an earlier finished file is waiting.
  if (busy_) return reply(false, kBusy);
  const std::string failure = install_now();
  if (!failure.empty()) return reply(false, failure);
  reply(true, "null");
}

void Updater::download_and_install(Progress progress, Reply reply) {
  // The caller's reply is answered once: with the download's error, or with the result of the
  // install that follows it.
  download(std::move(progress), [this, reply = std::move(reply)](bool ok, std::string value) {
    if (!ok) return reply(false, std::move(value));
    install(reply);
  });
}

}  // namespace nibrel::shell

// The page's document file commands: reading and writing documents and other
// files, small path queries, and handing an address or a path to the system.
#include "services/documents.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "services/versions.h"
#include "util/base64.h"
#include "util/fd_util.h"
#include "util/fs_util.h"
#include "util/os_error.h"
#include "util/text_util.h"

namespace nibrel {

namespace {

// The image types the page shows, by lowercased extension.
const char* mime_type_for(std::string_view path) {
  const auto ext = extension(path);
  if (!ext || !is_valid_utf8(*ext)) return "application/octet-stream";
  const std::string e = to_lower(*ext);
  if (e == "png") return "image/png";
  if (e == "jpg" || e == "jpeg") return "image/jpeg";
  if (e == "gif") return "image/gif";
  if (e == "webp") return "image/webp";
  if (e == "svg") return "image/svg+xml";
  if (e == "bmp") return "image/bmp";
  if (e == "avif") return "image/avif";
  return "application/octet-stream";
}

}  // namespace

Status bodies::check_fits_page(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) > kMaxPageAnswerBytes)
    return err(too_large_for_page(static_cast<std::uint64_t>(st.st_size)));
  return ok();
}

Result<std::string> bodies::read_text_file(const std::string& path) {
  if (Status s = check_fits_page(path); !s) return Error{s.error()};
  auto bytes = read_file(path);
  if (!bytes) return bytes;
  if (Status s = require_utf8(*bytes); !s) return Error{s.error()};
  return bytes;
}

// A save replaces the document whole: a crash or a full disk leaves the old
// text or the new one, never a cut one. A file that must be written in place
// (it has other hard links, another user's file, its folder is closed to us)
// could be left part old, part new by a crash, so its old text goes into the
// document's history first, flushed to disk, where the version dialog offers
// it back; when that fails the error says so and the file is not touched.
Status bodies::write_text_file(AppHandle& app, const std::string& path, const std::string& content) {
  return replace_file(path, content, [&](const std::string& target) -> Status {
    auto old = read_file(target);
    if (!old) return Error{old.error()};
    if (*old == content) return ok();  // a torn write of the same bytes is whole
    if (Status s = save_snapshot(app, system_dir_lister(), path, *old); !s)
      return err(std::string(kBackupFailed) + s.error());
    return ok();
  });
}

Result<std::string> bodies::read_file_base64(const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes) return bytes;
  try {
    return base64_encode(*bytes);
  } catch (const std::bad_alloc&) {
    return os_error(ENOMEM);
  }
}

Status bodies::write_binary_file(const std::string& path, const std::string& data_base64) {
  auto bytes = base64_decode(data_base64);
  if (!bytes) return Error{bytes.error()};
  if (Status s = create_parent_dirs(path); !s) return s;
  return replace_file(path, *bytes);
}

Result<std::string> bodies::read_image_data_url(const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes) return bytes;
  try {
    std::string url = "data:";
    url += mime_type_for(path);
    url += ";base64,";
    base64_append(url, *bytes);
    return url;
  } catch (const std::bad_alloc&) {
    return os_error(ENOMEM);
  }
}

Result<ImageSource> bodies::image_source(const std::string& path) {
  UniqueFd fd;
  struct stat st;
  if (Status s = open_whole_read(AT_FDCWD, path, fd, st); !s) return Error{s.error()};
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  // The data URL's answer, in the quotes of a JSON string, is what the page's channel limits.
  const std::uint64_t answer =
      std::string_view("\"data:;base64,\"").size() + std::strlen(mime_type_for(path)) + (size + 2) / 3 * 4;
  if (answer > kMaxPageAnswerBytes) return err(too_large_for_page(answer));
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return os_error(errno);
  ImageSource out;
  // A folder on the way whose name is no UTF-8 cannot go into the page's URL.
  out.path = is_valid_utf8(real) ? std::string(real) : path;
  std::free(real);
  // A write changes the size or the times, a copy that keeps the modification
  // time still changes the status time, a replacement by rename the inode.
  char version[160];
  std::snprintf(
      version, sizeof version, "%jx-%jx.%lx-%jx.%lx-%jx-%jx", static_cast<std::uintmax_t>(size),
      static_cast<std::uintmax_t>(st.st_mtim.tv_sec), static_cast<unsigned long>(st.st_mtim.tv_nsec),
      static_cast<std::uintmax_t>(st.st_ctim.tv_sec), static_cast<unsigned long>(st.st_ctim.tv_nsec),
      static_cast<std::uintmax_t>(st.st_ino), static_cast<std::uintmax_t>(st.st_dev));
  out.version = version;
  return out;
}

Status bodies::copy_file(const std::string& src, const std::string& dest) {
  if (Status s = check_path(src); !s) return s;
  if (Status s = create_parent_dirs(dest); !s) return s;
  return copy_file_contents(src, dest);
}

Result<std::vector<bool>> bodies::paths_exist(const std::vector<std::string>& paths) {
  std::vector<bool> out;
  out.reserve(paths.size());
  for (const auto& p : paths) {
    struct stat st;
    out.push_back(check_path(p).ok() && ::stat(p.c_str(), &st) == 0);
  }
  return out;
}

Result<std::vector<std::optional<std::string>>> bodies::real_paths(const std::vector<std::string>& paths) {
  std::vector<std::optional<std::string>> out;
  out.reserve(paths.size());
  for (const auto& p : paths) {
    char* real = check_path(p).ok() ? ::realpath(p.c_str(), nullptr) : nullptr;
    if (real) {
      out.emplace_back(lossy_utf8(real));
      std::free(real);
    } else {
      out.emplace_back();
    }
  }
  return out;
}

Result<std::optional<std::uint64_t>> bodies::file_mtime(const std::string& path) {
  struct stat st;
  if (!check_path(path) || ::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0)
    return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>(static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                                      static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000);
}

Result<std::optional<FileStamp>> bodies::file_stamp(const std::string& path) {
  using Answer = Result<std::optional<FileStamp>>;
  const auto missing_or_error = [](int e) -> Answer {
    if (e == ENOENT || e == ENOTDIR) return std::optional<FileStamp>();
    return os_error(e);
  };
  if (Status s = check_path(path); !s) return Error{s.error()};
  // Opening a device can have effects of its own: refuse it unopened.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return missing_or_error(errno);
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return err(kNotRegularFile);
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return missing_or_error(errno);
  if (::fstat(fd.get(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return err(kNotRegularFile);
  // The digest of what the descriptor reads: the size and time go with it.
  if (sodium_init() < 0) return err("无法计算文件摘要");
  crypto_generichash_state state;
  constexpr std::size_t kDigest = 16;
  crypto_generichash_init(&state, nullptr, 0, kDigest);
  std::string buf(1 << 16, '\0');
  std::uint64_t size = 0;
  for (;;) {
    const ssize_t r = ::read(fd.get(), buf.data(), buf.size());
    if (r < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (r == 0) break;
    size += static_cast<std::uint64_t>(r);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buf.data()),
                              static_cast<unsigned long long>(r));
  }
  unsigned char digest[kDigest];
  crypto_generichash_final(&state, digest, kDigest);
  char hex[kDigest * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, kDigest);
  FileStamp stamp;
  stamp.mtime = st.st_mtim.tv_sec < 0 ? 0
                                      : static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                                            static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000;
  stamp.size = size;
  stamp.digest = hex;
  return std::optional<FileStamp>(std::move(stamp));
}

// An existing file or folder opens as a file URI (a folder in the file
// manager); any other string must be an address with a scheme. The string
// reaches no shell: GIO picks the handler and starts it without waiting.
Status bodies::open_external(const std::string& url) {
  if (Status s = check_path(url); !s) return s;
  std::string uri;
  struct stat st;
  if (::stat(url.c_str(), &st) == 0) {
    GFile* file = g_file_new_for_path(url.c_str());
    gchar* u = g_file_get_uri(file);
    uri = u;
    g_free(u);
    g_object_unref(file);
  } else {
    const int stat_errno = errno;
    gchar* scheme = g_uri_parse_scheme(url.c_str());
    if (!scheme) return os_error(stat_errno);
    g_free(scheme);
    uri = url;
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : os_error_text(ENOENT);
    if (error) g_error_free(error);
    return err(text);
  }
  return ok();
}

}  // namespace nibrel

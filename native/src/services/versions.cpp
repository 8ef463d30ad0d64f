#include "services/versions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "services/documents.h"
#include "util/fd_util.h"
#include "util/fs_util.h"
#include "util/os_error.h"
#include "util/text_util.h"

namespace nibrel {

namespace {

// The document folder, or the error text without an application data
// directory.
Result<std::string> require_versions_dir(const AppHandle& app, const std::string& path) {
  auto dir = versions_dir(app, path);
  if (!dir) return err(kNoAppDataDir);
  return std::move(*dir);
}

// Whether the snapshot file at `path` holds exactly `content` as valid
// UTF-8 text. Sizes are compared first; then the file is read a piece at a
// time and the reading stops at the first difference, so a snapshot of any
// size costs one piece of memory.
bool snapshot_holds(const std::string& path, std::string_view content) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<std::uint64_t>(st.st_size) != content.size()) return false;
  constexpr std::size_t kPiece = 1 << 20;
  const auto piece = std::make_unique<char[]>(kPiece);
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t r = ::read(fd.get(), piece.get(), std::min(kPiece, content.size() - done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;  // a read error, or the file got shorter
    if (std::memcmp(piece.get(), content.data() + done, static_cast<std::size_t>(r)) != 0) return false;
    done += static_cast<std::size_t>(r);
  }
  char extra;
  ssize_t r;
  while ((r = ::read(fd.get(), &extra, 1)) < 0 && errno == EINTR) {
  }
  // Equal bytes: the snapshot is readable text exactly when the content is.
  return r == 0 && is_valid_utf8(content);
}

}  // namespace

std::string document_key(std::string_view path) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char b : path) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  static const char* hex = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = hex[h & 15];
  return out;
}

std::optional<std::string> versions_dir(const AppHandle& app, const std::string& path) {
  const auto data = app.app_data_dir();
  if (!data) return std::nullopt;
  return join_path(join_path(data->string(), "versions"), document_key(path));
}

std::optional<SnapshotFile> parse_snapshot_entry(const std::string& folder, std::string_view name) {
  const std::string text = lossy_utf8(name);
  const auto ext = name_extension(text);
  if (!ext || *ext != "md") return std::nullopt;
  std::string_view stem = std::string_view(text).substr(0, text.size() - 3);
  if (!stem.empty() && stem.front() == '+') stem.remove_prefix(1);
  if (stem.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : stem) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return SnapshotFile{value, join_path(folder, name)};
}

std::vector<SnapshotFile> list_snapshots(const DirLister& lister, const std::string& folder) {
  std::vector<SnapshotFile> out;
  auto listing = lister.list(folder);
  if (!listing) return out;
  for (const DirItem& item : listing->items)
    if (auto s = parse_snapshot_entry(folder, item.name)) out.push_back(std::move(*s));
  std::stable_sort(out.begin(), out.end(),
                   [](const SnapshotFile& a, const SnapshotFile& b) { return a.ms > b.ms; });
  return out;
}

bool is_valid_version_id(std::string_view id) {
  if (id.size() < 4 || id.substr(id.size() - 3) != ".md") return false;
  return std::all_of(id.begin(), id.end() - 3, [](char c) { return c >= '0' && c <= '9'; });
}

Status save_snapshot(AppHandle& app, const DirLister& lister, const std::string& path,
                     const std::string& content) {
  auto dir = require_versions_dir(app, path);
  if (!dir) return Error{dir.error()};
  if (Status s = create_dirs(*dir); !s) return s;

  // path.txt records whose folder this is; created exclusively, so that a
  // dangling link of that name is never written through.
  const std::string path_txt = join_path(*dir, "path.txt");
  struct stat st;
  if (::stat(path_txt.c_str(), &st) != 0) (void)write_new_file(path_txt, path);

  const auto existing = list_snapshots(lister, *dir);
  if (!existing.empty() && snapshot_holds(existing.front().path, content)) return ok();

  const std::int64_t now = app.now_ms();
  if (now < 0) return err("second time provided was later than self");
  // The text is complete and on disk before it has a name, so a crash
  // never leaves a partial snapshot; the name is claimed without replacing
  // any entry (a dangling link too), moving on by one millisecond.
  const auto base = static_cast<std::uint64_t>(now);
  auto name =
      publish_new_file(*dir, content, [base](std::uint64_t i) { return std::to_string(base + i) + ".md"; });
  if (!name) return Error{name.error()};
  const std::string written = join_path(*dir, *name);

  // Prune to the newest SNAPSHOT_KEEP, counting the new one but never
  // removing it (a clock set back gives it a smaller number than older
  // snapshots).
  std::size_t kept = 1;
  for (const SnapshotFile& f : list_snapshots(lister, *dir)) {
    if (f.path == written) continue;
    if (kept < SNAPSHOT_KEEP) {
      ++kept;
      continue;
    }
    ::unlink(f.path.c_str());
  }
  return ok();
}

// ---- the commands -----------------------------------------------------------

Status bodies::snapshot_version(AppHandle& app, const std::string& path) {
  auto text = bodies::read_text_file(path);
  if (!text) return Error{text.error()};
  return save_snapshot(app, system_dir_lister(), path, *text);
}

Status bodies::snapshot_content(AppHandle& app, const std::string& path, const std::string& content) {
  return save_snapshot(app, system_dir_lister(), path, content);
}

Result<std::vector<VersionEntry>> bodies::list_versions(AppHandle& app, const std::string& path) {
  std::vector<VersionEntry> out;
  const auto dir = versions_dir(app, path);
  if (!dir) return out;
  for (const SnapshotFile& f : list_snapshots(system_dir_lister(), *dir)) {
    struct stat st;
    const std::uint64_t size = ::stat(f.path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    out.push_back(VersionEntry{lossy_utf8(file_name(f.path).value_or("")), f.ms, size});
  }
  return out;
}

Result<std::string> bodies::read_version(AppHandle& app, const std::string& path, const std::string& id) {
  if (!is_valid_version_id(id)) return err("非法版本标识");
  auto dir = require_versions_dir(app, path);
  if (!dir) return Error{dir.error()};
  return bodies::read_text_file(join_path(*dir, id));
}

Status bodies::delete_version(AppHandle& app, const std::string& path, const std::string& id) {
  if (!is_valid_version_id(id)) return err("非法版本标识");
  auto dir = require_versions_dir(app, path);
  if (!dir) return Error{dir.error()};
  if (::unlink(join_path(*dir, id).c_str()) != 0) return os_error(errno);
  return ok();
}

Status bodies::clear_versions(AppHandle& app, const std::string& path) {
  auto dir = require_versions_dir(app, path);
  if (!dir) return Error{dir.error()};
  struct stat st;
  if (::stat(dir->c_str(), &st) != 0) return ok();
  std::error_code ec;
  std::filesystem::remove_all(*dir, ec);
  if (ec) return os_error(ec);
  return ok();
}

}  // namespace nibrel

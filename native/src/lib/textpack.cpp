// TextPack files: a TextBundle packed into a store-only ZIP archive, and
// unpacked again into a folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "bodies.h"
#include "fd_util.h"
#include "fs_util.h"
#include "os_error.h"
#include "zip/zip.h"

namespace nibrel::bodies {
namespace {

constexpr std::string_view kBundleSuffix = ".textbundle/";

// The bundle prefix: the first member's name up to and including its first
// ".textbundle/", when every name begins with it.
std::string_view bundle_prefix(const std::vector<ZipMember>& members) {
  if (members.empty()) return {};
  const std::string_view first = members.front().name;
  const std::size_t at = first.find(kBundleSuffix);
  if (at == std::string_view::npos) return {};
  const std::string_view prefix = first.substr(0, at + kBundleSuffix.size());
  for (const auto& m : members)
    if (!std::string_view(m.name).starts_with(prefix)) return {};
  return prefix;
}

// Whether a member's relative name would land outside the folder: an
// absolute name, a drive letter, or a ".." component ("/" and "\" both
// separate components, as the archive may come from either kind of system).
bool escapes(std::string_view rel) {
  if (rel.front() == '/' || rel.front() == '\\') return true;
  if (rel.size() >= 2 && rel[1] == ':' &&
      ((rel[0] >= 'a' && rel[0] <= 'z') || (rel[0] >= 'A' && rel[0] <= 'Z')))
    return true;
  std::size_t start = 0;
  while (start <= rel.size()) {
    std::size_t end = rel.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = rel.size();
    if (rel.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// Writes members below one folder without ever following a symbolic link
// that is already inside it: each folder on the way is opened relative to
// the one above it with O_NOFOLLOW, and a file is written fresh under its
// name (an existing file, or a link, of that name is removed first). So a
// link planted in the folder cannot carry a write elsewhere.
class FolderWriter {
 public:
  explicit FolderWriter(std::string root) : root_(std::move(root)) {}

  Status write(std::string_view rel, std::string_view data) {
    if (rel.find('\0') != std::string_view::npos) return err(kNulInPath);
    const std::size_t slash = rel.rfind('/');
    const std::string_view dir = slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
    const std::string name(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
    auto parent = open_dir(dir);
    if (!parent) return Error{parent.error()};
    const int dfd = *parent;
    if (::unlinkat(dfd, name.c_str(), 0) != 0 && errno != ENOENT) return os_error(errno);
    UniqueFd fd(::openat(dfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) return os_error(errno);
    if (Status s = write_all(fd.get(), data); !s) return s;
    return fd.close();
  }

 private:
  // The folder `dir` below the root (created with its missing ancestors),
  // kept open for the members that follow in the same folder.
  Result<int> open_dir(std::string_view dir) {
    if (root_fd_.get() < 0) {
      // The root is the caller's own folder, links and all; it comes into
      // being with the first member written.
      if (Status s = create_dirs(root_); !s) return Error{s.error()};
      UniqueFd fd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (fd.get() < 0) return os_error(errno);
      root_fd_ = std::move(fd);
      cached_.clear();
      cached_fd_ = UniqueFd();
    }
    if (dir.empty()) return root_fd_.get();
    if (cached_fd_.get() >= 0 && dir == cached_) return cached_fd_.get();
    UniqueFd current;
    int at = root_fd_.get();
    std::size_t start = 0;
    while (start <= dir.size()) {
      std::size_t end = dir.find('/', start);
      if (end == std::string_view::npos) end = dir.size();
      const std::string part(dir.substr(start, end - start));
      start = end + 1;
      if (part.empty() || part == ".") continue;
      auto next = open_child_dir(at, part);
      if (!next) return Error{next.error()};
      current = std::move(*next);
      at = current.get();
    }
    if (current.get() < 0) return root_fd_.get();  // only "." and empty parts
    cached_ = std::string(dir);
    cached_fd_ = std::move(current);
    return cached_fd_.get();
  }

  static Result<UniqueFd> open_child_dir(int at, const std::string& part) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd fd(::openat(at, part.c_str(), kFlags));
    if (fd.get() >= 0) return fd;
    if (errno != ENOENT) return os_error(errno);
    if (::mkdirat(at, part.c_str(), 0777) != 0 && errno != EEXIST) return os_error(errno);
    fd = UniqueFd(::openat(at, part.c_str(), kFlags));
    if (fd.get() < 0) return os_error(errno);
    return fd;
  }

  std::string root_;
  UniqueFd root_fd_;
  std::string cached_;
  UniqueFd cached_fd_;
};

}  // namespace

Status write_textpack(const std::string& out_path, const Pairs& files, const Pairs& texts) {
  ZipWriter zip;
  // Room for the whole archive at once (a hint: sizes may change meanwhile).
  std::size_t expected = 22;
  for (const auto& [name, path] : files) {
    struct stat st;
    expected += 76 + 2 * name.size();
    if (path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      expected += static_cast<std::size_t>(st.st_size);
  }
  for (const auto& [name, text] : texts) expected += 76 + 2 * name.size() + text.size();
  if (expected <= kZipMaxSize) zip.reserve(expected);

  std::string buf;
  for (const auto& [name, path] : files) {
    if (Status s = read_file_into(path, buf); !s) return err(path + ": " + s.error());
    if (Status s = zip.add(name, buf); !s) return s;
  }
  for (const auto& [name, text] : texts)
    if (Status s = zip.add(name, text); !s) return s;
  const std::string archive = std::move(zip).finish();

  if (Status s = create_parent_dirs(out_path); !s) return s;
  return write_file_in_place(out_path, archive);
}

Status unzip_textpack(const std::string& src_path, const std::string& dest_dir) {
  auto archive = read_file(src_path);
  if (!archive) return Error{archive.error()};
  auto members = read_zip_members(*archive);
  if (!members) return Error{members.error()};
  const std::string_view prefix = bundle_prefix(*members);

  FolderWriter out(dest_dir);
  for (const auto& m : *members) {
    std::string_view rel = m.name;
    rel.remove_prefix(prefix.size());
    if (rel.empty() || rel.back() == '/') continue;  // the bundle's own entry, folder entries
    if (escapes(rel)) continue;
    if (Status s = out.write(rel, m.data); !s) return s;
  }
  return ok();
}

}  // namespace nibrel::bodies

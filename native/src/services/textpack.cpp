// TextPack files: a TextBundle packed into a store-only ZIP archive, and
// unpacked again into a folder.
#include "services/textpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/fd_util.h"
#include "util/fs_util.h"
#include "util/os_error.h"
#include "zip/crc32.h"
#include "zip/zip.h"

namespace nibrel::bodies {
namespace {

constexpr std::string_view kBundleSuffix = ".textbundle/";

// The bundle prefix: the first member's name up to and including its first
// ".textbundle/", when every name begins with it.
std::string_view bundle_prefix(const std::vector<ZipMemberRef>& members) {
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

  // Writes the file `rel`, its content put by `fill` into the descriptor.
  Status write(std::string_view rel, const std::function<Status(int fd)>& fill) {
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
    if (Status s = fill(fd.get()); !s) return s;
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

// Pieces of the archive are gathered into writes of about a megabyte: one
// write per small member would be slow, and one giant write is slow too.
constexpr std::size_t kChunk = 1 << 20;

// The TextPack file being written, gathered into writes of kChunk bytes.
class OutputFile {
 public:
  explicit OutputFile(int fd) : fd_(fd) { buf_.reserve(kChunk); }

  Status write(std::string_view data) {
    if (buf_.size() + data.size() <= kChunk) {
      buf_.append(data);
      return ok();
    }
    if (Status s = flush(); !s) return s;
    if (data.size() < kChunk) {
      buf_.append(data);
      return ok();
    }
    for (std::size_t at = 0; at < data.size(); at += kChunk)
      if (Status s = write_all(fd_, data.substr(at, kChunk)); !s) return s;
    return ok();
  }

  Status flush() {
    Status s = write_all(fd_, buf_);
    buf_.clear();
    return s;
  }

 private:
  int fd_;
  std::string buf_;
};

// The TextPack file being unpacked, read where the reader asks.
class ArchiveFile : public ZipSource {
 public:
  // Opens a regular file (a folder fails as reading one does; a FIFO or a
  // device is refused, as reading it whole could wait forever).
  Status open(const std::string& path) {
    if (Status s = check_path(path); !s) return s;
    fd_ = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd_.valid()) return os_error(errno);
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) return os_error(errno);
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    if (!S_ISREG(st.st_mode)) return err(kNotRegularFile);
    size_ = static_cast<std::uint64_t>(st.st_size);
    return ok();
  }

  std::uint64_t size() const override { return size_; }

  Status read_at(std::uint64_t pos, std::size_t n, char* out) override {
    while (n > 0) {
      const ssize_t r = ::pread(fd_.get(), out, n, static_cast<off_t>(pos));
      if (r < 0) {
        if (errno == EINTR) continue;
        return os_error(errno);
      }
      if (r == 0) return os_error(EIO);  // the file shrank while it was read
      out += r;
      pos += static_cast<std::uint64_t>(r);
      n -= static_cast<std::size_t>(r);
    }
    return ok();
  }

  // Copies `size` bytes at `pos` to `fd` through `buf`.
  Status copy_to(int fd, std::uint64_t pos, std::uint64_t size, std::string& buf) {
    buf.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunk)));
    while (size > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, buf.size()));
      if (Status s = read_at(pos, n, buf.data()); !s) return s;
      if (Status s = write_all(fd, std::string_view(buf.data(), n)); !s) return s;
      pos += n;
      size -= n;
    }
    return ok();
  }

 private:
  UniqueFd fd_;
  std::uint64_t size_ = 0;
};

}  // namespace

Status write_textpack(const std::string& out_path, const Pairs& files, const Pairs& texts) {
  // Every source is read once first: one that cannot be read, or an archive
  // the format cannot hold, ends the command before anything is created or
  // written.
  std::string buf;
  std::uint64_t size = 0;
  {
    ZipDirectory plan;
    for (const auto& [name, path] : files) {
      if (Status s = read_file_into(path, buf); !s) return err(path + ": " + s.error());
      if (auto h = plan.add(name, 0, buf.size()); !h) return Error{h.error()};
    }
    for (const auto& [name, text] : texts)
      if (auto h = plan.add(name, 0, text.size()); !h) return Error{h.error()};
    size = plan.offset() + plan.finish().size();
  }
  if (Status s = create_parent_dirs(out_path); !s) return s;

  // Then the archive is written as it is made, each source read again, so
  // that nothing larger than one member is held in memory. It goes to a new
  // file that replaces the old one only once whole.
  return replace_file(out_path, size, [&](int fd) -> Status {
    OutputFile out(fd);
    ZipDirectory dir;
    auto put = [&](const std::string& name, std::string_view data) -> Status {
      auto header = dir.add(name, crc32(data), data.size());
      if (!header) return Error{header.error()};
      if (Status s = out.write(*header); !s) return s;
      return out.write(data);
    };
    for (const auto& [name, path] : files) {
      // Fails only when a source changed since it was read above.
      if (Status s = read_file_into(path, buf); !s) return err(path + ": " + s.error());
      if (Status s = put(name, buf); !s) return s;
    }
    for (const auto& [name, text] : texts)
      if (Status s = put(name, text); !s) return s;
    if (Status s = out.write(dir.finish()); !s) return s;
    return out.flush();
  });
}

Status unzip_textpack(const std::string& src_path, const std::string& dest_dir) {
  ArchiveFile archive;
  if (Status s = archive.open(src_path); !s) return s;
  // The whole directory is read and checked before the first file is written.
  auto members = read_zip_directory(archive);
  if (!members) return Error{members.error()};
  const std::string_view prefix = bundle_prefix(*members);

  FolderWriter out(dest_dir);
  std::string buf;
  for (const auto& m : *members) {
    std::string_view rel = m.name;
    rel.remove_prefix(prefix.size());
    if (rel.empty() || rel.back() == '/') continue;  // the bundle's own entry, folder entries
    if (escapes(rel)) continue;
    auto copy = [&](int fd) { return archive.copy_to(fd, m.data_pos, m.size, buf); };
    if (Status s = out.write(rel, copy); !s) return s;
  }
  return ok();
}

}  // namespace nibrel::bodies

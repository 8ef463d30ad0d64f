#include "util/fs_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "util/fd_util.h"
#include "util/os_error.h"

namespace nibrel {

namespace {

// The final target of `path` when it is a symbolic link (a chain followed
// to its end), else `path` itself. `st` receives the target's lstat, or
// errno when it has none.
std::string resolve_links(const std::string& path, struct stat& st, int& lstat_errno) {
  std::string target = path;
  for (int hops = 0; hops < 40; ++hops) {
    if (::lstat(target.c_str(), &st) != 0) {
      lstat_errno = errno;
      return target;
    }
    if (!S_ISLNK(st.st_mode)) {
      lstat_errno = 0;
      return target;
    }
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t len = ::readlink(target.c_str(), link.data(), link.size());
    if (len < 0 || static_cast<std::size_t>(len) >= link.size()) {
      lstat_errno = len < 0 ? errno : ENAMETOOLONG;
      return target;
    }
    link.resize(static_cast<std::size_t>(len));
    target = link.front() == '/' ? link : join_path(parent_path(target), link);
  }
  lstat_errno = ELOOP;
  return target;
}

// A name for a temporary file beside `name`; it begins with "." so folder
// listings pass over it.
std::string temp_name_for(std::string_view name) {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  return "." + std::string(name) + "." + std::to_string(::getpid()) + "-" + std::to_string(seed) + "-" +
         std::to_string(counter.fetch_add(1)) + ".tmp";
}

// Takes a decimal number (at most 18 digits) off the end of `s`.
bool take_trailing_number(std::string_view& s, std::uint64_t& value) {
  std::size_t digits = 0;
  while (digits < s.size() && s[s.size() - 1 - digits] >= '0' && s[s.size() - 1 - digits] <= '9') ++digits;
  if (digits == 0 || digits > 18) return false;
  value = 0;
  for (char c : s.substr(s.size() - digits)) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  s.remove_suffix(digits);
  return true;
}

// The process id in a name that temp_name_for gave (beside `name` when
// one is given), or 0 for any other name.
pid_t temp_name_owner(std::string_view entry, std::optional<std::string_view> name) {
  constexpr std::string_view kTmp = ".tmp";
  if (entry.size() < 2 || entry.front() != '.' || !entry.ends_with(kTmp)) return 0;
  std::string_view core = entry.substr(1, entry.size() - 1 - kTmp.size());
  std::uint64_t n = 0, seed = 0, pid = 0;
  if (!take_trailing_number(core, n) || !core.ends_with('-')) return 0;
  core.remove_suffix(1);
  if (!take_trailing_number(core, seed) || !core.ends_with('-')) return 0;
  core.remove_suffix(1);
  if (!take_trailing_number(core, pid) || !core.ends_with('.')) return 0;
  core.remove_suffix(1);
  if (core.empty() || (name && core != *name)) return 0;
  if (pid == 0 || pid > static_cast<std::uint64_t>(INT32_MAX)) return 0;
  return static_cast<pid_t>(pid);
}

// Gives the open file `fd` the extended attributes of `from` that a save
// carries over: every user.* attribute and the access ACL. What the system
// refuses is passed over. An ACL that the new file took from its folder's
// default, where `from` has none, is removed again.
void copy_xattrs(const std::string& from, int fd) {
  constexpr const char* kAcl = "system.posix_acl_access";
  std::vector<char> names;
  for (int tries = 0; tries < 4; ++tries) {
    const ssize_t want = ::listxattr(from.c_str(), nullptr, 0);
    if (want <= 0) break;
    names.resize(static_cast<std::size_t>(want));
    const ssize_t got = ::listxattr(from.c_str(), names.data(), names.size());
    if (got < 0 && errno == ERANGE) continue;  // grew meanwhile
    names.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    break;
  }
  bool had_acl = false;
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size();) {
    const char* attr = names.data() + at;
    const std::size_t len = ::strnlen(attr, names.size() - at);
    at += len + 1;
    if (at > names.size()) break;  // not terminated: cut short
    const std::string_view n(attr, len);
    const bool acl = n == kAcl;
    if (!acl && !n.starts_with("user.")) continue;
    const ssize_t size = ::getxattr(from.c_str(), attr, nullptr, 0);
    if (size < 0) continue;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::getxattr(from.c_str(), attr, value.data(), value.size());
    if (got < 0) continue;
    if (::fsetxattr(fd, attr, value.data(), static_cast<std::size_t>(got), 0) == 0 && acl) had_acl = true;
  }
  if (!had_acl) ::fremovexattr(fd, kAcl);
}

// Creates a new temporary file beside `name` in `dir` with `mode`, its
// path in `temp`; answers the descriptor, or -1 with errno.
int open_temp_beside(const std::string& dir, std::string_view name, mode_t mode, std::string& temp) {
  int fd = -1;
  for (int tries = 0; tries < 100 && fd < 0; ++tries) {
    temp = join_path(dir, temp_name_for(name));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  return fd;
}

// Writes `data` to a new temporary file beside `name` in `dir`, flushed to
// disk; answers its path.
Result<std::string> write_temp_beside(const std::string& dir, std::string_view name, std::string_view data) {
  std::string temp;
  UniqueFd fd(open_temp_beside(dir, name, 0666, temp));
  if (fd.get() < 0) return os_error(errno);
  Status s = write_all(fd.get(), data);
  if (s && ::fsync(fd.get()) != 0) s = os_error(errno);
  if (s) s = fd.close();
  if (!s) {
    ::unlink(temp.c_str());
    return Error{s.error()};
  }
  return temp;
}

// Flushes a folder's entries to disk (a rename in it becomes durable); a
// failure loses nothing and is passed over.
void sync_dir(const std::string& dir) {
  UniqueFd dfd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd.get() >= 0) ::fsync(dfd.get());
}

// Writes the content over the file in place, claiming `size` bytes first so
// that a full disk fails before anything is changed. An existing file is
// opened without O_CREAT: in a sticky folder the system may refuse to
// "create" a file of another owner that we may well write.
Status write_reserved_in_place(const std::string& path, std::uint64_t size, const WriteContent& write) {
  int raw = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (raw < 0 && errno == ENOENT)
    raw = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  UniqueFd fd(raw);
  if (fd.get() < 0) return os_error(errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) {
    if (Status s = write(fd.get()); !s) return s;
    if (Status s = fd.close(); !s) return s;
    return ok();
  }
  if (static_cast<std::uint64_t>(st.st_size) < size) {
    const int r = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(size));
    if (r != 0 && r != EOPNOTSUPP && r != EINVAL) return os_error(r);
  }
  if (Status s = write(fd.get()); !s) return s;
  const off_t end = ::lseek(fd.get(), 0, SEEK_CUR);
  if (end < 0) return os_error(errno);
  if (::ftruncate(fd.get(), end) != 0) return os_error(errno);
  if (::fsync(fd.get()) != 0) return os_error(errno);
  if (Status s = fd.close(); !s) return s;
  return ok();
}

// Gives the new file `fd` the owner and group of the file `st` describes;
// false when the system does not let us (only root gives a file away, and a
// group must be one of ours). The new file may have taken its folder's group.
bool take_owner(int fd, const struct stat& st) {
  struct stat now;
  if (::fstat(fd, &now) != 0) return false;
  if (now.st_uid == st.st_uid && now.st_gid == st.st_gid) return true;
  return ::fchown(fd, st.st_uid, st.st_gid) == 0;
}

// The in-place road for an existing file: the caller keeps the old
// content first when there is any.
Status write_over(const std::string& target, const struct stat* st, std::uint64_t size,
                  const WriteContent& write, const BeforeInPlace& before_in_place) {
  if (before_in_place && st && S_ISREG(st->st_mode) && st->st_size > 0)
    if (Status s = before_in_place(target); !s) return s;
  return write_reserved_in_place(target, size, write);
}

// Creates the file or cuts an existing one to length zero and writes the
// content in place.
Status write_in_place(const std::string& path, const WriteContent& write) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666));
  if (fd.get() < 0) return os_error(errno);
  if (Status s = write(fd.get()); !s) return s;
  if (Status s = fd.close(); !s) return s;
  return ok();
}

WriteContent bytes_writer(std::string_view data) {
  return [data](int fd) { return write_all(fd, data); };
}

// Copies the rest of `in` to `out`, in the kernel where it can.
Status copy_data(int in, int out) {
  bool kernel = true;
  for (;;) {
    if (kernel) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (n > 0) continue;
      if (n == 0) return ok();
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM)
        return os_error(errno);
      kernel = false;
    }
    char buf[1 << 16];
    const ssize_t r = ::read(in, buf, sizeof buf);
    if (r == 0) return ok();
    if (r < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (Status s = write_all(out, std::string_view(buf, static_cast<std::size_t>(r))); !s) return s;
  }
}

}  // namespace

void prefer_huge_pages(void* p, std::size_t n) {
  constexpr std::uintptr_t kHuge = 2u << 20;
  if (n < 2 * kHuge) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

Status check_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return err(kNulInPath);
  return ok();
}

std::optional<std::string_view> file_name(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return last;
}

std::optional<std::string_view> name_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<std::string_view> extension(std::string_view path) {
  const auto name = file_name(path);
  if (!name) return std::nullopt;
  return name_extension(*name);
}

std::string_view parent_path(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos || path == "/") return {};
  std::string_view dir = path.substr(0, slash);
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  return dir.empty() ? std::string_view("/") : dir;
}

std::string join_path(std::string_view dir, std::string_view name) {
  if (dir.empty() || (!name.empty() && name.front() == '/')) return std::string(name);
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir);
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

Status create_dirs(const std::string& dir) {
  if (Status s = check_path(dir); !s) return s;
  if (dir.empty()) return ok();
  if (::mkdir(dir.c_str(), 0777) == 0) return ok();
  const int e = errno;
  struct stat st;
  if (e == EEXIST) {
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ok();
    return os_error(e);
  }
  if (e != ENOENT) return os_error(e);
  const std::string parent(parent_path(dir));
  if (parent.empty() || parent == dir) return os_error(e);
  if (Status s = create_dirs(parent); !s) return s;
  if (::mkdir(dir.c_str(), 0777) == 0) return ok();
  const int e2 = errno;
  if (e2 == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ok();
  return os_error(e2);
}

Status create_parent_dirs(const std::string& path) {
  if (Status s = check_path(path); !s) return s;
  const std::string parent(parent_path(path));
  if (parent.empty()) return ok();
  return create_dirs(parent);
}

Status read_file_into(const std::string& path, std::string& buf, bool known_regular) {
  return read_file_at(AT_FDCWD, path, buf, known_regular);
}

Status open_whole_read(int dir_fd, const std::string& path, UniqueFd& fd, struct stat& st,
                       bool known_regular) {
  fd.reset();
  if (Status s = check_path(path); !s) return s;
  // Opening a device can have effects of its own: refuse it unopened.
  if (!known_regular && ::fstatat(dir_fd, path.c_str(), &st, 0) == 0 && !S_ISREG(st.st_mode) &&
      !S_ISDIR(st.st_mode))
    return err(kNotRegularFile);
  UniqueFd opened(::openat(dir_fd, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (opened.get() < 0) return os_error(errno);
  if (::fstat(opened.get(), &st) != 0) return os_error(errno);
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return err(kNotRegularFile);
  fd = std::move(opened);
  return ok();
}

Status read_file_at(int dir_fd, const std::string& path, std::string& buf, bool known_regular) {
  buf.clear();
  UniqueFd fd;
  struct stat st;
  if (Status s = open_whole_read(dir_fd, path, fd, st, known_regular); !s) return s;
  try {
    // One byte more than the size, to see the end at once.
    std::size_t cap = static_cast<std::size_t>(st.st_size) + 1;
    std::size_t len = 0;
    if (buf.capacity() < cap) {
      buf.reserve(cap);
      prefer_huge_pages(buf.data(), cap);
    }
    buf.resize(cap);
    for (;;) {
      if (len == cap) {
        cap = cap * 2;
        buf.resize(cap);
      }
      const ssize_t r = ::read(fd.get(), buf.data() + len, cap - len);
      if (r < 0) {
        if (errno == EINTR) continue;
        const int e = errno;
        buf.clear();
        return os_error(e);
      }
      if (r == 0) break;
      len += static_cast<std::size_t>(r);
      // All the bytes the file had when it was opened: the read that would
      // only report the end is saved (a file that reports size 0, as some
      // system files do, is read to its end).
      if (st.st_size > 0 && len == static_cast<std::size_t>(st.st_size)) break;
    }
    buf.resize(len);
  } catch (const std::bad_alloc&) {
    buf.clear();
    buf.shrink_to_fit();
    return os_error(ENOMEM);
  } catch (const std::length_error&) {
    buf.clear();
    buf.shrink_to_fit();
    return os_error(ENOMEM);
  }
  return ok();
}

Result<std::string> read_file(const std::string& path) {
  std::string buf;
  if (Status s = read_file_into(path, buf); !s) return Error{s.error()};
  return buf;
}

Status write_file_in_place(const std::string& path, std::string_view data) {
  if (Status s = check_path(path); !s) return s;
  return write_in_place(path, bytes_writer(data));
}

Status write_new_file(const std::string& path, std::string_view data) {
  if (Status s = check_path(path); !s) return s;
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) return os_error(errno);
  Status s = write_all(fd.get(), data);
  if (s) s = fd.close();
  if (!s) ::unlink(path.c_str());
  return s;
}

Status replace_file(const std::string& path, std::string_view data, const BeforeInPlace& before_in_place) {
  return replace_file(path, data.size(), bytes_writer(data), before_in_place);
}

Status replace_file(const std::string& path, std::uint64_t size, const WriteContent& write,
                    const BeforeInPlace& before_in_place) {
  if (Status s = check_path(path); !s) return s;
  // "dir/" names no file to replace; let the system say so.
  if (path.empty() || path.back() == '/') return write_in_place(path, write);
  struct stat st;
  int lstat_errno = 0;
  const std::string target = resolve_links(path, st, lstat_errno);
  const bool exists = lstat_errno == 0;
  if (lstat_errno == ELOOP) return os_error(ELOOP);
  if (lstat_errno != 0 && lstat_errno != ENOENT) return write_in_place(target, write);
  // Writing a FIFO or device has no old content to keep.
  if (exists && !S_ISREG(st.st_mode)) return write_reserved_in_place(target, size, write);
  const std::string dir(parent_path(target));
  const auto name = file_name(target);
  if (!name) return write_in_place(target, write);
  remove_stale_temps(dir, *name);
  // Renaming over a file with other names would part it from them.
  if (exists && st.st_nlink > 1) return write_over(target, &st, size, write, before_in_place);
  // A file we may not write stays as it is, as an in-place write would.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return os_error(errno);

  std::string temp;
  // A new file gets the usual mode (0666 less the umask); an existing
  // file's mode is copied below.
  const int fd_raw = open_temp_beside(dir, *name, exists ? 0600 : 0666, temp);
  if (fd_raw < 0) {
    const int e = errno;
    // A folder that we may not write in: the file itself may still be
    // writable, so write it in place.
    if (e == EACCES || e == EPERM || e == EROFS)
      return write_over(target, exists ? &st : nullptr, size, write, before_in_place);
    return os_error(e);
  }
  UniqueFd fd(fd_raw);
  // A file whose owner or group the new one cannot take (another user's
  // file in a shared folder) is written in place: the save must not make it
  // ours.
  if (exists && !take_owner(fd.get(), st)) {
    (void)fd.close();
    ::unlink(temp.c_str());
    return write_over(target, &st, size, write, before_in_place);
  }
  Status s = ok();
  if (exists) {
    // The attributes first: setting an ACL touches the mode's group bits,
    // which the mode copied next then fixes (a change of owner has already
    // cleared the set-id bits).
    copy_xattrs(target, fd.get());
    if (::fchmod(fd.get(), st.st_mode & 07777) != 0) s = os_error(errno);
  }
  if (s) s = write(fd.get());
  if (s && ::fsync(fd.get()) != 0) s = os_error(errno);
  if (s) s = fd.close();
  if (s && ::rename(temp.c_str(), target.c_str()) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    // The folder refuses the rename though the file may be written: a sticky
    // folder and a file of another owner, a file mounted on its own.
    if (exists && (e == EPERM || e == EACCES || e == EBUSY || e == EXDEV))
      return write_over(target, &st, size, write, before_in_place);
    return os_error(e);
  }
  if (!s) {
    ::unlink(temp.c_str());
    return s;
  }
  sync_dir(dir);
  return ok();
}

Result<std::string> publish_new_file(const std::string& dir, std::string_view data,
                                     const std::function<std::string(std::uint64_t)>& name_at) {
  if (Status s = check_path(dir); !s) return Error{s.error()};
  remove_stale_temps(dir, std::nullopt);
  auto temp = write_temp_beside(dir, name_at(0), data);
  if (!temp) return temp;
  for (std::uint64_t i = 0;; ++i) {
    std::string name = name_at(i);
    if (Status s = check_path(name); !s) {
      ::unlink(temp->c_str());
      return Error{s.error()};
    }
    const std::string final_path = join_path(dir, name);
    // The name is claimed by the rename itself, which never replaces an
    // entry; where the file system cannot rename so, a hard link claims it
    // the same way, and where it has no hard links either, a plain rename
    // after a look (the folder has no other writer).
    int r = ::renameat2(AT_FDCWD, temp->c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE);
    if (r != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
      r = ::link(temp->c_str(), final_path.c_str());
      if (r == 0) ::unlink(temp->c_str());
      struct stat st;
      if (r != 0 && (errno == EPERM || errno == ENOTSUP)) {
        errno = EEXIST;
        if (::lstat(final_path.c_str(), &st) != 0 && errno == ENOENT)
          r = ::rename(temp->c_str(), final_path.c_str());
      }
    }
    if (r == 0) {
      sync_dir(dir);
      return name;
    }
    if (errno == EEXIST) continue;
    const int e = errno;
    ::unlink(temp->c_str());
    return os_error(e);
  }
}

void remove_files_of_gone_processes(const std::string& dir,
                                    const std::function<pid_t(std::string_view)>& owner) {
  if (!check_path(dir)) return;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  const pid_t self = ::getpid();
  const uid_t me = ::geteuid();
  while (const dirent* e = ::readdir(d)) {
    const pid_t pid = owner(e->d_name);
    // kill(pid, 0) tells whether the process exists, ours or another user's.
    if (pid <= 0 || pid == self || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode) && st.st_uid == me) ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

void remove_stale_temps(const std::string& dir, std::optional<std::string_view> name) {
  remove_files_of_gone_processes(dir,
                                 [name](std::string_view entry) { return temp_name_owner(entry, name); });
}

Status copy_file_contents(const std::string& src, const std::string& dest) {
  if (Status s = check_path(src); !s) return s;
  if (Status s = check_path(dest); !s) return s;
  struct stat sst;
  if (::stat(src.c_str(), &sst) == 0 && !S_ISREG(sst.st_mode)) return err(kNotRegularFile);
  UniqueFd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (in.get() < 0) return os_error(errno);
  if (::fstat(in.get(), &sst) != 0) return os_error(errno);
  if (!S_ISREG(sst.st_mode)) return err(kNotRegularFile);
  // The destination may be the source itself under another spelling or
  // another hard link: it already holds the bytes.
  struct stat dst;
  if (::stat(dest.c_str(), &dst) == 0 && dst.st_dev == sst.st_dev && dst.st_ino == sst.st_ino) return ok();
  const mode_t mode = sst.st_mode & 0777;
  return replace_file(dest, static_cast<std::uint64_t>(sst.st_size), [&](int out) -> Status {
    // From the start each time: a refused rename writes the file again in place.
    if (::lseek(in.get(), 0, SEEK_SET) != 0) return os_error(errno);
    struct stat ost;
    // Another user's file, written in place, keeps its own mode.
    if (::fstat(out, &ost) == 0 && S_ISREG(ost.st_mode) && ::fchmod(out, mode) != 0 && errno != EPERM)
      return os_error(errno);
    return copy_data(in.get(), out);
  });
}

std::string with_default_extension(const std::string& path, const std::string& ext) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  if (ext.empty() || name.empty() || name.find('.') != std::string_view::npos) return path;
  const std::string longer = path + "." + ext;
  struct stat st;
  return ::lstat(longer.c_str(), &st) == 0 ? path : longer;
}

}  // namespace nibrel

/*
 * Lists a folder with readdir and hands back its entries, its identity and a shared handle that
 * keeps the folder open. is_dir_entry then uses the type found in the listing and queries the path
 * only for links and unknown types.
 */
#include "util/dir_lister.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "util/fs_util.h"
#include "util/os_error.h"

namespace nibrel {

namespace {

EntryType type_of(unsigned char d_type) {
  switch (d_type) {
    case DT_DIR:
      return EntryType::dir;
    case DT_LNK:
      return EntryType::link;
    case DT_REG:
      return EntryType::file;
    case DT_UNKNOWN:
      return EntryType::unknown;
    default:
      return EntryType::other;
  }
}

// A folder stream kept open for as long as its listing lives.
struct OpenDir {
  // The descriptor belongs to the stream: closedir closes it, so nothing else may.
  explicit OpenDir(DIR* dir) : d(dir), fd(::dirfd(dir)) {}
  ~OpenDir() { ::closedir(d); }
  OpenDir(const OpenDir&) = delete;
  OpenDir& operator=(const OpenDir&) = delete;
  DIR* d;
  int fd;
};

class SystemDirLister : public DirLister {
 public:
  Result<DirListing> list(const std::string& path) const override {
    if (Status s = check_path(path); !s) return Error{s.error()};
    DIR* d = ::opendir(path.c_str());
    if (!d) return os_error(errno);
    DirListing out;
    struct stat st;
    // If this fails, dev and ino stay 0 and the listing still goes on.
    if (::fstat(::dirfd(d), &st) == 0) {
      out.dev = st.st_dev;
      out.ino = st.st_ino;
    }
    auto open_dir = std::make_shared<OpenDir>(d);
    // Points at the fd but shares ownership of the whole OpenDir, so the stream closes when the
    // last copy is gone.
    out.folder_fd = std::shared_ptr<const int>(open_dir, &open_dir->fd);
    for (;;) {
      // readdir returns null both at the end and on failure; only errno, cleared before each call,
      // tells them apart.
      errno = 0;
      const dirent* e = ::readdir(d);
      if (!e) {
        out.read_errno = errno;
        break;
      }
      const char* n = e->d_name;
      // Skips exactly "." and ".."; names such as ".a" or "..." are kept.
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
      out.items.push_back(DirItem{n, type_of(e->d_type)});
    }
    return out;
  }
};

}  // namespace

const DirLister& system_dir_lister() {
  static const SystemDirLister lister;
  return lister;
}

bool is_dir_entry(const DirItem& item, const std::string& path) {
  if (item.type == EntryType::dir) return true;
  if (item.type == EntryType::file || item.type == EntryType::other) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace nibrel

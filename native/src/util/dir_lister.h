// Folder listings for list_dir, the folder search, the wiki walk and the
// version store. Bodies take a DirLister so that tests can fix the order in
// which a folder's entries come (the system's order is not ours to choose).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "util/result.h"

namespace nibrel {

// What the listing itself says an entry is, when it says so (it saves a
// query per entry): a folder, a symbolic link, a regular file, anything
// else (FIFO, socket, device), or unknown.
enum class EntryType : unsigned char { unknown, dir, link, file, other };

struct DirItem {
  std::string name;  // the name's bytes as the system lists them
  EntryType type = EntryType::unknown;
};

struct DirListing {
  std::vector<DirItem> items;  // in the system's order; no "." or ".."
  // Non-zero when reading the folder failed after `items`: the errno of
  // that failure. The listing ends there.
  int read_errno = 0;
  // The listed folder's identity, to notice a folder met twice (a link
  // cycle).
  dev_t dev = 0;
  ino_t ino = 0;
  // The folder, open while the listing lives, to open entries by name
  // (cheaper than by full path); null when the lister has none.
  std::shared_ptr<const int> folder_fd;
};

class DirLister {
 public:
  virtual ~DirLister() = default;
  // Lists the folder at `path`, exactly as passed. Fails with the I/O
  // error's text when it cannot be opened (missing, not a folder, no
  // access, a NUL in the path).
  virtual Result<DirListing> list(const std::string& path) const = 0;
};

// The system's listing (opendir/readdir).
const DirLister& system_dir_lister();

// Whether `path` (the folder `item` was listed in, joined with its name) is
// a folder, links followed: the listing's own type when it gives one, else
// a query of the path; a failed query means no folder.
bool is_dir_entry(const DirItem& item, const std::string& path);

}  // namespace nibrel

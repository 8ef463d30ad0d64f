// A folder lister for tests: folders given in full (no disk needed), real
// folders with their entries put in a chosen order, and listings that fail
// part way.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "util/dir_lister.h"
#include "util/os_error.h"

namespace nibrel::test {

class FakeLister : public DirLister {
 public:
  // Folders that exist only here, with their entries in order.
  std::map<std::string, std::vector<DirItem>> tree;
  // Real folders: these names first, in this order; the rest after them.
  std::map<std::string, std::vector<std::string>> order;
  // Listings that end with this errno after their entries.
  std::map<std::string, int> read_error;

  Result<DirListing> list(const std::string& path) const override {
    DirListing out;
    if (auto t = tree.find(path); t != tree.end()) {
      out.items = t->second;
      out.dev = 1;
      out.ino = std::hash<std::string>{}(path);
    } else {
      auto real = system_dir_lister().list(path);
      if (!real) return real;
      out = std::move(*real);
      if (auto o = order.find(path); o != order.end()) {
        auto rank = [&](const DirItem& i) {
          auto at = std::find(o->second.begin(), o->second.end(), i.name);
          return at - o->second.begin();
        };
        std::stable_sort(out.items.begin(), out.items.end(),
                         [&](const DirItem& a, const DirItem& b) { return rank(a) < rank(b); });
      }
    }
    if (auto e = read_error.find(path); e != read_error.end()) out.read_errno = e->second;
    return out;
  }
};

inline DirItem file_item(std::string name) { return DirItem{std::move(name), EntryType::file}; }
inline DirItem dir_item(std::string name) { return DirItem{std::move(name), EntryType::dir}; }

}  // namespace nibrel::test

// Folder listing (list_dir) and the Markdown test shared by the walks.
#include "services/folders.h"

#include <algorithm>

#include "util/os_error.h"
#include "util/text_util.h"

namespace nibrel {

namespace {

// Folders first, then lowercased names as unsigned bytes (a prefix first).
bool sorts_before(bool a_dir, std::string_view a_key, bool b_dir, std::string_view b_key) {
  if (a_dir != b_dir) return a_dir;
  return a_key < b_key;  // char_traits<char> compares as unsigned char
}

}  // namespace

bool is_markdown_path(std::string_view path) {
  const auto ext = extension(path);
  if (!ext || ext->empty() || ext->size() > 3 * 8) return false;
  const Utf8Check check = check_utf8(*ext);
  if (!check.valid) return false;
  if (check.ascii) {  // the common case, without building a string
    for (std::string_view m : MARKDOWN_EXTENSIONS) {
      if (m.size() != ext->size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < m.size() && same; ++i) {
        const char c = (*ext)[i];
        same = (c >= 'A' && c <= 'Z' ? c + 32 : c) == m[i];
      }
      if (same) return true;
    }
    return false;
  }
  const std::string lower = to_lower(*ext);
  return std::find(MARKDOWN_EXTENSIONS.begin(), MARKDOWN_EXTENSIONS.end(), lower) !=
         MARKDOWN_EXTENSIONS.end();
}

bool compare_dir_entries(const DirEntry& a, const DirEntry& b) {
  return sorts_before(a.is_dir, to_lower(a.name), b.is_dir, to_lower(b.name));
}

Result<std::vector<DirEntry>> list_dir_in(const DirLister& lister, const std::string& path) {
  auto listing = lister.list(path);
  if (!listing) return Error{listing.error()};
  if (listing->read_errno != 0) return os_error(listing->read_errno);
  std::vector<DirEntry> entries;
  entries.reserve(listing->items.size());
  // The sort keys: folder or not, the first eight bytes of the lowercased
  // name (zero-padded: names hold no NUL) and the whole lowercased name in
  // one shared buffer.
  struct Key {
    std::uint64_t head;
    std::uint32_t at, len, index;
    bool dir;
  };
  std::vector<Key> keys;
  keys.reserve(listing->items.size());
  std::string lowered;
  for (const DirItem& item : listing->items) {
    if (item.name.empty() || item.name.front() == '.') continue;
    const std::string item_path = join_path(path, item.name);
    const bool dir = is_dir_entry(item, item_path);
    if (!dir && !is_markdown_path(item.name)) continue;
    DirEntry e{lossy_utf8(item.name), lossy_utf8(item_path), dir};
    const std::size_t at = lowered.size();
    append_lower(lowered, e.name);
    std::uint64_t head = 0;
    for (std::size_t i = 0; i < 8; ++i)
      head = head << 8 | (at + i < lowered.size() ? static_cast<unsigned char>(lowered[at + i]) : 0);
    keys.push_back(Key{head, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(lowered.size() - at),
                       static_cast<std::uint32_t>(entries.size()), dir});
    entries.push_back(std::move(e));
  }
  std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
    if (a.dir != b.dir) return a.dir;
    if (a.head != b.head) return a.head < b.head;
    return std::string_view(lowered).substr(a.at, a.len) < std::string_view(lowered).substr(b.at, b.len);
  });
  std::vector<DirEntry> sorted;
  sorted.reserve(entries.size());
  for (const Key& k : keys) sorted.push_back(std::move(entries[k.index]));
  return sorted;
}

Result<std::vector<DirEntry>> bodies::list_dir(const std::string& path) {
  return list_dir_in(system_dir_lister(), path);
}

}  // namespace nibrel

// Folder listing (list_dir) and the Markdown test shared by the walks.
#include "folders.h"

#include <algorithm>
#include <numeric>

#include "bodies.h"
#include "os_error.h"
#include "text_util.h"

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
  // The order matters: a missing extension is caught before it is dereferenced, and over-long or
  // invalid text before it is lowercased.
  if (!ext || ext->empty() || ext->size() > 3 * 8 || !is_valid_utf8(*ext)) return false;
  const std::string lower = to_lower(*ext);
  // The extension is lowercased but the table is not, so a table entry with a capital would never
  // match.
  return std::find(MARKDOWN_EXTENSIONS.begin(), MARKDOWN_EXTENSIONS.end(), lower) != MARKDOWN_EXTENSIONS.end();
}

// Gives the same order as list_dir_in, but lowercases both names on every call.
bool compare_dir_entries(const DirEntry& a, const DirEntry& b) {
  return sorts_before(a.is_dir, to_lower(a.name), b.is_dir, to_lower(b.name));
}

Result<std::vector<DirEntry>> list_dir_in(const DirLister& lister, const std::string& path) {
  auto listing = lister.list(path);
  if (!listing) return Error{listing.error()};
  // A read error fails the whole call; no partial listing is returned.
  if (listing->read_errno != 0) return os_error(listing->read_errno);
  std::vector<DirEntry> entries;
  std::vector<std::string> keys;
  entries.reserve(listing->items.size());
  keys.reserve(listing->items.size());
  for (const DirItem& item : listing->items) {
    // Dot names, "." and ".." among them, are skipped before is_dir_entry is asked about them.
    if (item.name.empty() || item.name.front() == '.') continue;
    const std::string item_path = join_path(path, item.name);
    const bool dir = is_dir_entry(item, item_path);
    if (!dir && !is_markdown_path(item.name)) continue;
    // The tests above use the raw name; the entry and its sort key use the lossy_utf8 form.
    DirEntry e{lossy_utf8(item.name), lossy_utf8(item_path), dir};
    // Taken before the entry is moved away; keys[i] must stay the key of entries[i].
    keys.push_back(to_lower(e.name));
    entries.push_back(std::move(e));
  }
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sorts indexes so that both vectors stay paired and each name is lowercased once. Being stable,
  // it leaves "A.md" and "a.md" in the lister's order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return sorts_before(entries[a].is_dir, keys[a], entries[b].is_dir, keys[b]);
  });
  std::vector<DirEntry> sorted;
  sorted.reserve(entries.size());
  // Each index occurs once in `order`, so no entry is moved from twice.
  for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
  return sorted;
}

Result<std::vector<DirEntry>> bodies::list_dir(const std::string& path) {
  return list_dir_in(system_dir_lister(), path);
}

}  // namespace nibrel

// The folders service: folder listing, folder search and wiki-link
// resolution, with the folder lister passed in (the bodies at the end use
// the system's).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/records.h"
#include "util/dir_lister.h"
#include "util/fs_util.h"
#include "util/result.h"
#include "util/text_util.h"

namespace nibrel {

// The document extensions, lowercase, without the dot; wiki candidates are
// built in this order.
inline constexpr std::array<std::string_view, 4> MARKDOWN_EXTENSIONS = {"md", "markdown", "mdown", "txt"};

inline constexpr std::uint64_t SEARCH_DEFAULT_LIMIT = 500;
inline constexpr std::size_t SNIPPET_MAX_CHARS = 160;
inline constexpr std::uint64_t WIKI_WALK_LIMIT = 20000;

// True when the extension of the path's last name, lowercased (full Unicode
// mapping), is one of MARKDOWN_EXTENSIONS; an extension that is not valid
// UTF-8 counts as none.
bool is_markdown_path(std::string_view path);

// Folders before files, then the lowercased names compared byte by byte.
bool compare_dir_entries(const DirEntry& a, const DirEntry& b);

// One level of the folder `path`: its folders and Markdown files, names
// beginning with "." left out, sorted stably by compare_dir_entries.
Result<std::vector<DirEntry>> list_dir_in(const DirLister& lister, const std::string& path);

// Every line of the Markdown files below `root` that contains `query`
// (trimmed, lowercased) regardless of case, in walk order, at most `limit`
// hits (0: SEARCH_DEFAULT_LIMIT). Never fails. Files are searched on
// `threads` threads from the start, or with 0 on search_threads() once the
// search has run alone for a moment; the hits are the same for any number,
// and for any `paths`.
struct SearchPaths {
  // false: every file with a candidate is lowercased whole and searched
  // exactly, even where ASCII case folding would serve.
  bool fold = true;
  // false: the scalar finder and UTF-8 check on any processor.
  bool vectorised = true;
};
std::vector<SearchHit> search_in_dir_in(const DirLister& lister, const std::string& root,
                                        const std::string& query, std::uint64_t limit, unsigned threads = 0,
                                        const SearchPaths& paths = {});

// The machine's cores, the threads a search uses by default.
unsigned search_threads();

// The file that the wiki link `target` names, looked up as a path, in `dir`,
// in `root`, then by name below `root`; none when nothing matches.
std::optional<std::string> resolve_wiki_in(const DirLister& lister, const std::optional<std::string>& dir,
                                           const std::optional<std::string>& root, const std::string& target);

// The walk that search and wiki resolution share: depth first from `root`,
// the folder pushed last taken first, all of a folder's entries handled
// before the next folder. `on_listed(item)` sees every listed entry and may
// stop the walk by returning false; names beginning with "." go no further;
// folders (links followed) are pushed; every other entry goes to
// `on_file(item, path, folder_fd)`, which stops the walk by returning false
// (`folder_fd`: the open folder to open the entry by name, or -1). A folder
// that cannot be listed is skipped; a listing that fails part way keeps
// what it gave. A folder already listed (met again through a link) is not
// listed again, so link cycles end.
template <class OnListed, class OnFile>
void walk_tree(const DirLister& lister, const std::string& root, OnListed&& on_listed, OnFile&& on_file) {
  std::vector<std::string> stack{root};
  std::set<std::pair<dev_t, ino_t>> seen;
  while (!stack.empty()) {
    const std::string folder = std::move(stack.back());
    stack.pop_back();
    auto listing = lister.list(folder);
    if (!listing) continue;
    if ((listing->dev != 0 || listing->ino != 0) && !seen.emplace(listing->dev, listing->ino).second)
      continue;
    const int folder_fd = listing->folder_fd ? *listing->folder_fd : -1;
    for (const DirItem& item : listing->items) {
      if (!on_listed(item)) return;
      if (!item.name.empty() && item.name.front() == '.') continue;
      std::string path = join_path(folder, item.name);
      if (is_dir_entry(item, path)) {
        stack.push_back(std::move(path));
        continue;
      }
      if (!on_file(item, path, folder_fd)) return;
    }
  }
}

namespace bodies {

Result<std::vector<DirEntry>> list_dir(const std::string& path);
Result<std::vector<SearchHit>> search_in_dir(const std::string& root, const std::string& query,
                                             std::uint64_t limit);
Result<std::optional<std::string>> resolve_wiki(const std::optional<std::string>& dir,
                                                const std::optional<std::string>& root,
                                                const std::string& target);

}  // namespace bodies

}  // namespace nibrel

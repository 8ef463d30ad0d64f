// Wiki-link resolution (resolve_wiki): a target looked up as a path, in the
// document's folder, in the root folder, and at last by name below the root.
#include <sys/stat.h>

#include <algorithm>

#include "services/folders.h"
#include "util/text_util.h"

namespace nibrel {

namespace {

// A path that can be queried (links followed) and is not a folder.
bool is_existing_file(const std::string& path) {
  if (!check_path(path)) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// For the target "note" this gives "note." followed by each entry of MARKDOWN_EXTENSIONS, in that
// array's order, and the order decides which file wins when several exist.
std::vector<std::string> candidate_names(const std::string& t) {
  std::vector<std::string> out;
  for (std::string_view ext : MARKDOWN_EXTENSIONS) out.push_back(t + "." + std::string(ext));
  return out;
}

}  // namespace

std::optional<std::string> resolve_wiki_in(const DirLister& lister, const std::optional<std::string>& dir,
                                           const std::optional<std::string>& root,
                                           const std::string& target) {
  const std::string t(trim(target));
  if (t.empty()) return std::nullopt;
  // A target that already has a Markdown extension is tried only as written; any other target is
  // tried only with an extension added.
  const std::vector<std::string> candidates =
      is_markdown_path(t) ? std::vector<std::string>{t} : candidate_names(t);

  // An absolute target is settled here: it is not joined to either folder, nor searched for by
  // name.
  if (t.front() == '/') {
    for (const auto& c : candidates)
      if (is_existing_file(c)) return c;
    return std::nullopt;
  }
  // Each candidate is tried in the document's folder before the root is looked at, so a nearby
  // file wins over one in the root whatever its extension.
  for (const auto* base : {&dir, &root}) {
    if (!*base) continue;
    for (const auto& c : candidates) {
      std::string p = join_path(**base, c);
      if (is_existing_file(p)) return lossy_utf8(p);
    }
  }
  // A target with a slash names a place, not just a file name, so the search by name is left to
  // bare names, and it needs a root to start from.
  if (t.find('/') != std::string::npos || !root) return std::nullopt;

  std::vector<std::string> lowered;
  for (const auto& c : candidates) lowered.push_back(to_lower(c));
  std::uint64_t listed = 0;
  std::optional<std::string> exact, remembered;
  walk_tree(
      lister, *root, [&](const DirItem&) { return ++listed <= WIKI_WALK_LIMIT; },
      [&](const DirItem& item, const std::string& path, int) {
        const std::string name = lossy_utf8(item.name);
        // A match in the same case settles the result. One that differs only in case is kept, the
        // first found, and used if no exact one turns up: for the candidate "Note.md", "note.md"
        // is remembered, yet a later "Note.md" wins.
        if (std::find(candidates.begin(), candidates.end(), name) != candidates.end()) {
          exact = lossy_utf8(path);
          return false;
        }
        if (!remembered && std::find(lowered.begin(), lowered.end(), to_lower(name)) != lowered.end())
          remembered = lossy_utf8(path);
        return true;
      });
  return exact ? exact : remembered;
}

Result<std::optional<std::string>> bodies::resolve_wiki(const std::optional<std::string>& dir,
                                                        const std::optional<std::string>& root,
                                                        const std::string& target) {
  return resolve_wiki_in(system_dir_lister(), dir, root, target);
}

}  // namespace nibrel

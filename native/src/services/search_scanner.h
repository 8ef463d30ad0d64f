// The folder search's reading of one file: the prepared query, and the
// scanner that finds its lines in a file.
//
// How a file is searched: the needle is the lowercased query. When it holds
// only ASCII and CJK characters (U+3000..U+9FFF, which have no case and
// which no other character lowercases into), and the file holds neither
// U+0130 nor U+212A (the only characters outside ASCII whose lowercase
// holds an ASCII letter: "i" + U+0307 and "k") where one could take part in
// a match (the needle holds an "i", a "k"), the needle's characters in the
// lowercased file come one for one from the same characters or ASCII
// letters of the file, so the file itself is searched with ASCII case
// folding. Otherwise the file is lowercased whole and searched exactly:
// lowercasing never maps a character to or from a line feed, and the
// final-sigma rule looks no further than a line break, so the lowercased
// text has the same lines as the file, each the lowercased form of the
// file's line.
//
// So for such a needle a file in which the folded search finds no
// candidate holds no hit, valid UTF-8 or not: only the other files are
// validated (a file that is not UTF-8 still gives no hits).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/folders.h"
#include "services/search_finder.h"

namespace nibrel {

// The prepared query, shared by the threads of one call.
struct Needle {
  std::string text;
  bool ascii = true;
  bool foldable = true;  // only ASCII and CJK characters
  // Whether U+0130 (lowercase "i" + U+0307) or U+212A (lowercase "k") can
  // take part in a match of a foldable needle.
  bool has_i = false, has_k = false;
  std::uint64_t stop = 0;
  SearchPaths paths;
};

// The needle of `query` (trimmed, lowercased) for at most `limit` hits (0:
// SEARCH_DEFAULT_LIMIT); none when it can match no line.
std::optional<Needle> prepare_needle(const std::string& query, std::uint64_t limit, const SearchPaths& paths);

// Searches files one at a time, reusing its buffers from file to file.
class Scanner {
 public:
  explicit Scanner(const Needle& n);

  // Appends the hits of one file to `hits`, at most `cap` of them; true when
  // it stopped at `cap`. Stops early when `cancel` is set. The file is read
  // by name in `folder_fd` when that is not -1, else by path.
  bool scan(const std::string& path, const std::string& name, bool known_regular, int folder_fd,
            std::vector<SearchHit>& hits, std::uint64_t cap, const std::atomic<bool>* cancel = nullptr);

 private:
  bool scan_file(const std::string& path, const std::string& name, bool known_regular, int folder_fd,
                 std::vector<SearchHit>& hits, std::uint64_t cap, const std::atomic<bool>* cancel);

  const Needle& n_;
  const Finder fold_finder_, exact_finder_;
  std::string text_, lower_;  // reused from file to file
};

}  // namespace nibrel

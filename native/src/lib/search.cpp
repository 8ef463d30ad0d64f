// Folder search (search_in_dir): every line of the Markdown files below a
// folder that holds the query regardless of letter case.
//
// A file is lowercased whole, once, and searched with memmem: lowercasing
// never maps a character to or from a line feed, and the final-sigma rule
// looks no further than a line break, so the lowercased text has the same
// lines as the file, each the lowercased form of the file's line.
#include <algorithm>
#include <cstring>
#include <new>

#include "bodies.h"
#include "folders.h"
#include "text_util.h"

namespace nibrel {

namespace {

constexpr std::size_t kLowerBlock = 1 << 16;

// Lowercases `text` into `out`, ASCII by table, the rest in blocks that end
// at line breaks.
void lower_text(std::string_view text, bool ascii, std::string& out) {
  out.clear();
  if (ascii) {
    out.resize(text.size());
    char* o = out.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      o[i] = static_cast<char>(c + ((static_cast<unsigned char>(c - 'A') < 26) << 5));
    }
    return;
  }
  out.reserve(text.size() + text.size() / 8);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = std::min(text.size(), pos + kLowerBlock);
    if (end < text.size()) {
      const void* nl = std::memchr(text.data() + end, '\n', text.size() - end);
      end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1 : text.size();
    }
    append_lower(out, text.substr(pos, end - pos));
    pos = end;
  }
}

std::size_t count_newlines(const char* p, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) count += p[i] == '\n';
  return count;
}

const char* find_byte(const char* p, const char* end, char c) {
  return static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(end - p)));
}

std::string snippet(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line = trim(line);
  if (count_chars(line) <= SNIPPET_MAX_CHARS) return std::string(line);
  std::string out(line.substr(0, prefix_bytes(line, SNIPPET_MAX_CHARS)));
  out += "\xE2\x80\xA6";  // …
  return out;
}

struct Search {
  std::string needle;
  bool needle_ascii = true;
  std::uint64_t stop = 0;
  std::vector<SearchHit> hits;
  std::string text, lower;  // reused from file to file

  // Scans one file; false once the stop count is reached.
  bool scan(const std::string& path, const std::string& name) {
    if (!read_file_into(path, text)) return true;
    const Utf8Check check = check_utf8(text);
    if (!check.valid) return true;
    if (check.ascii && !needle_ascii) return true;  // ASCII lowercases to ASCII
    lower_text(text, check.ascii, lower);
    const char* const low = lower.data();
    const char* const low_end = low + lower.size();
    const char* const orig_end = text.data() + text.size();
    const char* lp = low;               // start of the current line in `lower`
    const char* op = text.data();       // the same line in `text`
    std::uint64_t line = 1;
    std::string shown_path, shown_name;
    while (lp < low_end) {
      const void* m = memmem(lp, static_cast<std::size_t>(low_end - lp), needle.data(), needle.size());
      if (!m) break;
      const char* hit = static_cast<const char*>(m);
      const std::size_t skipped = count_newlines(lp, static_cast<std::size_t>(hit - lp));
      if (skipped > 0) {
        line += skipped;
        for (std::size_t k = 0; k < skipped; ++k) op = find_byte(op, orig_end, '\n') + 1;
        const char* prev = hit;
        while (prev[-1] != '\n') --prev;
        lp = prev;
      }
      const char* lnl = find_byte(hit, low_end, '\n');
      const char* onl = find_byte(op, orig_end, '\n');
      const char* oe = onl ? onl : orig_end;
      if (shown_path.empty()) {
        shown_path = lossy_utf8(path);
        shown_name = lossy_utf8(name);
      }
      hits.push_back(SearchHit{shown_path, shown_name, line, snippet(std::string_view(op, static_cast<std::size_t>(oe - op)))});
      if (hits.size() >= stop) return false;
      if (!lnl || !onl) break;
      lp = lnl + 1;
      op = onl + 1;
      ++line;
    }
    return true;
  }
};

}  // namespace

std::vector<SearchHit> search_in_dir_in(const DirLister& lister, const std::string& root, const std::string& query,
                                        std::uint64_t limit) {
  Search s;
  s.needle = to_lower(trim(query));
  if (s.needle.empty()) return {};
  // A line never holds a line feed, so such a needle matches nothing.
  if (s.needle.find('\n') != std::string::npos) return {};
  s.needle_ascii = check_utf8(s.needle).ascii;
  s.stop = limit == 0 ? SEARCH_DEFAULT_LIMIT : limit;
  walk_tree(
      lister, root, [](const DirItem&) { return true; },
      [&](const DirItem& item, const std::string& path) {
        if (!is_markdown_path(item.name)) return true;
        try {
          return s.scan(path, item.name);
        } catch (const std::bad_alloc&) {
          // A file too large to lowercase in memory gives no hits.
          s.text = std::string();
          s.lower = std::string();
          return true;
        }
      });
  return std::move(s.hits);
}

Result<std::vector<SearchHit>> bodies::search_in_dir(const std::string& root, const std::string& query,
                                                     std::uint64_t limit) {
  return search_in_dir_in(system_dir_lister(), root, query, limit);
}

}  // namespace nibrel

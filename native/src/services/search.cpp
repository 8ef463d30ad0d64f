// Folder search (search_in_dir): every line of the Markdown files below a
// folder that holds the query regardless of letter case.
//
// How a file is searched: the needle is the lowercased query. When it holds
// only ASCII and CJK characters (U+3000..U+9FFF, which have no case and
// which no other character lowercases into) and the file holds neither
// U+0130 nor U+212A (the only characters outside ASCII whose lowercase holds
// an ASCII letter), the needle's characters in the lowercased file come one
// for one from the same characters or ASCII letters of the file, so the
// file itself is searched with ASCII case folding. Otherwise the file is
// lowercased whole and searched exactly: lowercasing never maps a character
// to or from a line feed, and the final-sigma rule looks no further than a
// line break, so the lowercased text has the same lines as the file, each
// the lowercased form of the file's line.
#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "services/folders.h"
#include "util/text_util.h"

namespace nibrel {

namespace {

constexpr std::size_t kLowerBlock = 1 << 16;

// Lowercases `text` into `out` in blocks that end at line breaks.
void lower_text(std::string_view text, std::string& out) {
  out.clear();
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

// How often a byte turns up in lowercased Markdown, roughly (higher: more
// often), to test the needle's rarest bytes first.
int byte_weight(unsigned char b) {
  static const char* letters = "etaoinshrdlcumwfgypbvkjxqz";
  if (b == ' ') return 300;
  if (b >= 'a' && b <= 'z') return 260 - 10 * static_cast<int>(std::strchr(letters, b) - letters);
  if (b == '\n' || b == '.' || b == ',') return 120;
  if (b >= 0xE0 && b <= 0xEF) return 150;  // lead bytes of CJK text
  if (b >= 0x80 && b <= 0xBF) return 60;
  if (b >= '0' && b <= '9') return 40;
  return 20;
}

// Finds the lowercased needle in a text: with ASCII case folding (the text
// as it is) or exactly (a lowercased text). Two of the needle's rarest bytes
// are tested sixteen positions at a time; candidates are then compared.
class Finder {
 public:
  Finder(const std::string& needle, bool fold) : n_(needle), fold_(fold) {
    std::size_t best = 0, second = needle.size() > 1 ? 1 : 0;
    for (std::size_t i = 0; i < needle.size(); ++i) {
      const int w = byte_weight(static_cast<unsigned char>(needle[i]));
      if (w < byte_weight(static_cast<unsigned char>(needle[best]))) {
        second = best;
        best = i;
      } else if (i != best && (second == best || w < byte_weight(static_cast<unsigned char>(needle[second])))) {
        second = i;
      }
    }
    a_ = best;
    b_ = second;
    far_ = std::max(a_, b_);
  }

  const char* find(const char* p, const char* end) const {
    const std::size_t m = n_.size();
    if (static_cast<std::size_t>(end - p) < m) return nullptr;
#if defined(__SSE2__)
    const __m128i ca = _mm_set1_epi8(n_[a_]), cb = _mm_set1_epi8(n_[b_]);
    const __m128i fa = _mm_set1_epi8(fold_mask(n_[a_])), fb = _mm_set1_epi8(fold_mask(n_[b_]));
    for (; p + far_ + 16 <= end; p += 16) {
      const __m128i va = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + a_)), fa);
      const __m128i vb = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + b_)), fb);
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(va, ca), _mm_cmpeq_epi8(vb, cb))));
      while (mask) {
        const char* c = p + __builtin_ctz(mask);
        if (c + m <= end && equal_at(c)) return c;
        mask &= mask - 1;
      }
    }
#endif
    for (; p + m <= end; ++p)
      if (equal_at(p)) return p;
    return nullptr;
  }

 private:
  // 0x20 for a letter when folding: (x | 0x20) == 'a' holds for "a" and "A".
  char fold_mask(char c) const { return fold_ && c >= 'a' && c <= 'z' ? 0x20 : 0; }
  bool equal_at(const char* c) const {
    if (!fold_) return std::memcmp(c, n_.data(), n_.size()) == 0;
    for (std::size_t i = 0; i < n_.size(); ++i) {
      const char x = c[i];
      if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != n_[i]) return false;
    }
    return true;
  }

  const std::string& n_;
  bool fold_;
  std::size_t a_ = 0, b_ = 0, far_ = 0;
};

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
  bool needle_foldable = true;  // only ASCII and CJK characters
  std::uint64_t stop = 0;
  std::vector<SearchHit> hits;
  std::string text, lower;  // reused from file to file

  // Scans one file; false once the stop count is reached.
  bool scan(const std::string& path, const std::string& name, bool known_regular, int folder_fd) {
    const Status read = folder_fd >= 0 ? read_file_at(folder_fd, name, text, known_regular)
                                       : read_file_into(path, text, known_regular);
    if (!read) return true;
    const Utf8Check check = check_utf8(text);
    if (!check.valid) return true;
    if (check.ascii && !needle_ascii) return true;  // ASCII lowercases to ASCII
    const bool fold = needle_foldable && !check.lowers_into_ascii;
    if (!fold) lower_text(text, lower);
    // `low`: the text searched, with the same lines as `text`; the same
    // offsets too when folding.
    const char* const low = fold ? text.data() : lower.data();
    const char* const low_end = low + (fold ? text.size() : lower.size());
    const char* const orig_end = text.data() + text.size();
    const Finder finder(needle, fold);
    const char* lp = low;          // start of the current line in `low`
    const char* op = text.data();  // the same line in `text`
    std::uint64_t line = 1;
    std::string shown_path, shown_name;
    while (lp < low_end) {
      const char* hit = finder.find(lp, low_end);
      if (!hit) break;
      const std::size_t skipped = count_newlines(lp, static_cast<std::size_t>(hit - lp));
      if (skipped > 0) {
        line += skipped;
        const char* prev_nl = static_cast<const char*>(memrchr(lp, '\n', static_cast<std::size_t>(hit - lp)));
        if (fold) {
          op = prev_nl + 1;
        } else {
          for (std::size_t k = 0; k < skipped; ++k) op = find_byte(op, orig_end, '\n') + 1;
        }
        lp = prev_nl + 1;
      }
      const char* lnl = find_byte(hit, low_end, '\n');
      const char* onl = fold ? lnl : find_byte(op, orig_end, '\n');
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
  for (std::size_t i = 0; i < s.needle.size() && s.needle_foldable;) {
    const unsigned char b = static_cast<unsigned char>(s.needle[i]);
    s.needle_foldable = b < 0x80 || (b >= 0xE3 && b <= 0xE9);
    i += b < 0x80 ? 1 : 3;
  }
  s.stop = limit == 0 ? SEARCH_DEFAULT_LIMIT : limit;
  walk_tree(
      lister, root, [](const DirItem&) { return true; },
      [&](const DirItem& item, const std::string& path, int folder_fd) {
        if (!is_markdown_path(item.name)) return true;
        try {
          return s.scan(path, item.name, item.type == EntryType::file, folder_fd);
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

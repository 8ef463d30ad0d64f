#include "services/search_scanner.h"

#include <cstring>
#include <new>

#include "util/fs_util.h"
#include "util/text_util.h"
#include "util/utf8_check.h"

namespace nibrel {

namespace {

const char* find_byte(const char* p, const char* end, char c) {
  return static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(end - p)));
}

// Sets `out` to the hit's text of a line: trimmed, and cut after
// SNIPPET_MAX_CHARS characters with "…" appended.
void set_snippet(std::string& out, std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line = trim(line);
  if (line.size() <= SNIPPET_MAX_CHARS || count_chars(line) <= SNIPPET_MAX_CHARS) {
    out.assign(line);
    return;
  }
  const std::size_t cut = prefix_bytes(line, SNIPPET_MAX_CHARS);
  out.reserve(cut + 3);
  out.assign(line.substr(0, cut));
  out += "\xE2\x80\xA6";  // …
}

// U+0130 and U+212A, the characters outside ASCII whose lowercase holds an
// ASCII letter ("i" + U+0307 and "k").
constexpr std::string_view kCapitalDottedI = "\xC4\xB0", kKelvin = "\xE2\x84\xAA";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

std::optional<Needle> prepare_needle(const std::string& query, std::uint64_t limit,
                                     const SearchPaths& paths) {
  Needle n;
  n.text = to_lower(trim(query));
  if (n.text.empty()) return std::nullopt;
  // A line never holds a line feed, so such a needle matches nothing.
  if (n.text.find('\n') != std::string::npos) return std::nullopt;
  n.ascii = check_utf8(n.text).ascii;
  for (std::size_t i = 0; i < n.text.size() && n.foldable;) {
    const unsigned char b = static_cast<unsigned char>(n.text[i]);
    n.foldable = b < 0x80 || (b >= 0xE3 && b <= 0xE9);
    i += b < 0x80 ? 1 : 3;
  }
  n.has_i = n.text.find('i') != std::string::npos;
  n.has_k = n.text.find('k') != std::string::npos;
  n.stop = limit == 0 ? SEARCH_DEFAULT_LIMIT : limit;
  n.paths = paths;
  return n;
}

Scanner::Scanner(const Needle& n)
    : n_(n),
      fold_finder_(n.text, true, n.paths.vectorised),
      exact_finder_(n.text, false, n.paths.vectorised) {}

bool Scanner::scan(const std::string& path, const std::string& name, bool known_regular, int folder_fd,
                   std::vector<SearchHit>& hits, std::uint64_t cap, const std::atomic<bool>* cancel) {
  try {
    return scan_file(path, name, known_regular, folder_fd, hits, cap, cancel);
  } catch (const std::bad_alloc&) {
    // A file too large to lowercase in memory gives no hits.
    text_ = std::string();
    lower_ = std::string();
    return false;
  }
}

bool Scanner::scan_file(const std::string& path, const std::string& name, bool known_regular, int folder_fd,
                        std::vector<SearchHit>& hits, std::uint64_t cap, const std::atomic<bool>* cancel) {
  const Status read = folder_fd >= 0 ? read_file_at(folder_fd, name, text_, known_regular)
                                     : read_file_into(path, text_, known_regular);
  if (!read) return false;
  const std::string& text = text_;
  // Without a candidate in the file itself a foldable needle has no hit,
  // unless a character that lowercases into ASCII could make one.
  // The folded search is exact for it unless one of them is there and
  // can take part in a match: U+0130 ("i" + U+0307) at a needle's "i",
  // U+212A at its "k".
  const bool lowers_into_needle =
      n_.foldable && ((n_.has_i && contains(text, kCapitalDottedI)) || (n_.has_k && contains(text, kKelvin)));
  if (n_.foldable && !lowers_into_needle && n_.paths.fold &&
      !fold_finder_.find(text.data(), text.data() + text.size()))
    return false;
  const Utf8Check check = check_valid_ascii(text, n_.paths.vectorised);
  if (!check.valid) return false;
  if (check.ascii && !n_.ascii) return false;  // ASCII lowercases to ASCII
  const bool fold = n_.foldable && !lowers_into_needle && n_.paths.fold;
  if (!fold) lower_text(text, lower_);
  // `low`: the text searched, with the same lines as `text`; the same
  // offsets too when folding.
  const char* const low = fold ? text.data() : lower_.data();
  const char* const low_end = low + (fold ? text.size() : lower_.size());
  const char* const orig_end = text.data() + text.size();
  const Finder& finder = fold ? fold_finder_ : exact_finder_;
  const char* lp = low;          // start of the current line in `low`
  const char* op = text.data();  // the same line in `text`
  std::uint64_t line = 1, found = 0;
  const std::size_t first = hits.size();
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
    SearchHit& h = hits.emplace_back();
    if (hits.size() == first + 1) {
      h.path = lossy_utf8(path);
      h.name = lossy_utf8(name);
    } else {
      h.path = hits[first].path;
      h.name = hits[first].name;
    }
    h.line = line;
    set_snippet(h.text, std::string_view(op, static_cast<std::size_t>(oe - op)));
    if (++found >= cap) return true;
    if (cancel && cancel->load(std::memory_order_relaxed)) return false;
    if (!lnl || !onl) break;
    lp = lnl + 1;
    op = onl + 1;
    ++line;
  }
  return false;
}

}  // namespace nibrel

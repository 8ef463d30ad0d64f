// Folder search (search_in_dir): every line of the Markdown files below a
// folder that holds the query regardless of letter case.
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
// validated (a file that is not UTF-8 still gives no hits). Files are
// searched in batches on worker threads while the calling thread walks the
// folders; the batches' hits are taken in walk order, so the answer is the
// one-thread answer.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define NIBREL_UTF8_AVX2 1
#endif

#include "services/folders.h"
#include "util/text_util.h"

namespace nibrel {

namespace {

#if defined(NIBREL_UTF8_AVX2)
// UTF-8 validation 32 bytes at a time by table lookups on the high and low
// nibbles of each byte and its predecessor (the method of Keiser and Lemire,
// "Validating UTF-8 in less than one instruction per byte", 2021). Each
// table gives the error classes that its nibble allows; a pair of bytes is
// wrong where all three agree on a class. Second continuation bytes are
// expected where a lead byte two or three back asks for them.
namespace avx2 {

constexpr std::uint8_t kTooShort = 1 << 0;      // lead byte, then no continuation
constexpr std::uint8_t kTooLong = 1 << 1;       // ASCII, then a continuation
constexpr std::uint8_t kOverlong3 = 1 << 2;     // E0 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;      // F4 90..BF, F5..FF 90..BF
constexpr std::uint8_t kSurrogate = 1 << 4;     // ED A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;     // C0, C1 with a continuation
constexpr std::uint8_t kTooLarge1000 = 1 << 6;  // F5..FF 80..8F
constexpr std::uint8_t kOverlong4 = 1 << 6;     // F0 80..8F
constexpr std::uint8_t kTwoConts = 1 << 7;      // continuation after continuation
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

__attribute__((target("avx2"))) inline __m256i table(const std::uint8_t (&t)[16]) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
}

// `in` shifted by n bytes, the last bytes of `prev` shifted in.
template <int N>
__attribute__((target("avx2"))) inline __m256i before(__m256i in, __m256i prev) {
  return _mm256_alignr_epi8(in, _mm256_permute2x128_si256(prev, in, 0x21), 16 - N);
}

// check_utf8 but for lowers_into_ascii, which it leaves false.
__attribute__((target("avx2"))) Utf8Check check(std::string_view s) {
  static const std::uint8_t first_high[16] = {kTooLong,
                                              kTooLong,
                                              kTooLong,
                                              kTooLong,
                                              kTooLong,
                                              kTooLong,
                                              kTooLong,
                                              kTooLong,
                                              kTwoConts,
                                              kTwoConts,
                                              kTwoConts,
                                              kTwoConts,
                                              kTooShort | kOverlong2,
                                              kTooShort,
                                              kTooShort | kOverlong3 | kSurrogate,
                                              kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
  static const std::uint8_t first_low[16] = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                                             kCarry | kOverlong2,
                                             kCarry,
                                             kCarry,
                                             kCarry | kTooLarge,
                                             kCarry | kTooLarge | kTooLarge1000,
                                             kCarry | kTooLarge | kTooLarge1000,
                                             kCarry | kTooLarge | kTooLarge1000,
                                             kCarry | kTooLarge | kTooLarge1000,
                                             kCarry | kTooLarge | kTooLarge1000,
                                             kCarry | kTooLarge | kTooLarge1000,
                                             kCarry | kTooLarge | kTooLarge1000,
                                             kCarry | kTooLarge | kTooLarge1000,
                                             kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
                                             kCarry | kTooLarge | kTooLarge1000,
                                             kCarry | kTooLarge | kTooLarge1000};
  static const std::uint8_t second_high[16] = {
      kTooShort,
      kTooShort,
      kTooShort,
      kTooShort,
      kTooShort,
      kTooShort,
      kTooShort,
      kTooShort,
      kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
      kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
      kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
      kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
      kTooShort,
      kTooShort,
      kTooShort,
      kTooShort};
  // Bytes that still need continuations when they end the input.
  static const std::uint8_t incomplete_max[32] = {
      255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,      255,      255,
      255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0xF0 - 1, 0xE0 - 1, 0xC0 - 1};
  const __m256i t1 = table(first_high), t2 = table(first_low), t3 = table(second_high);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i max = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(incomplete_max));
  __m256i error = _mm256_setzero_si256(), prev = _mm256_setzero_si256(), incomplete = _mm256_setzero_si256();
  __m256i any_high = _mm256_setzero_si256();

  auto block = [&](__m256i in) __attribute__((target("avx2"), always_inline)) {
    if (_mm256_movemask_epi8(in) == 0) {
      error = _mm256_or_si256(error, incomplete);
      incomplete = _mm256_setzero_si256();
      prev = in;
      return;
    }
    any_high = _mm256_or_si256(any_high, in);
    const __m256i p1 = before<1>(in, prev);
    const __m256i hi1 = _mm256_shuffle_epi8(t1, _mm256_and_si256(_mm256_srli_epi16(p1, 4), nibble));
    const __m256i lo1 = _mm256_shuffle_epi8(t2, _mm256_and_si256(p1, nibble));
    const __m256i hi2 = _mm256_shuffle_epi8(t3, _mm256_and_si256(_mm256_srli_epi16(in, 4), nibble));
    const __m256i special = _mm256_and_si256(_mm256_and_si256(hi1, lo1), hi2);
    const __m256i p2 = before<2>(in, prev), p3 = before<3>(in, prev);
    const __m256i third = _mm256_subs_epu8(p2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth = _mm256_subs_epu8(p3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i must23 =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    error = _mm256_or_si256(error, _mm256_xor_si256(must23, special));
    incomplete = _mm256_subs_epu8(in, max);
    prev = in;
  };

  const char* p = s.data();
  const char* const end = p + s.size();
  for (; p + 32 <= end; p += 32) block(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  if (p < end) {
    alignas(32) char tail[32] = {};
    std::memcpy(tail, p, static_cast<std::size_t>(end - p));
    block(_mm256_load_si256(reinterpret_cast<const __m256i*>(tail)));
  }
  error = _mm256_or_si256(error, incomplete);
  if (!_mm256_testz_si256(error, error)) return {false, false, false};
  return {true, _mm256_movemask_epi8(any_high) == 0, false};
}

}  // namespace avx2
#endif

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
      } else if (i != best &&
                 (second == best || w < byte_weight(static_cast<unsigned char>(needle[second])))) {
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
      unsigned mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(va, ca), _mm_cmpeq_epi8(vb, cb))));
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

// Whether `s` is valid UTF-8 and whether it is all ASCII (lowers_into_ascii
// is not looked for).
Utf8Check check_valid_ascii(std::string_view s) {
#if defined(NIBREL_UTF8_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return avx2::check(s);
#endif
  Utf8Check c = check_utf8(s);
  c.lowers_into_ascii = false;
  return c;
}

// The prepared query, shared by the threads of one call.
struct Needle {
  std::string text;
  bool ascii = true;
  bool foldable = true;  // only ASCII and CJK characters
  // Whether U+0130 (lowercase "i" + U+0307) or U+212A (lowercase "k") can
  // take part in a match of a foldable needle.
  bool has_i = false, has_k = false;
  std::uint64_t stop = 0;
};

// Searches files one at a time, reusing its buffers from file to file.
class Scanner {
 public:
  explicit Scanner(const Needle& n) : n_(n), fold_finder_(n.text, true), exact_finder_(n.text, false) {}

  // Appends the hits of one file to `hits`, at most `cap` of them; true when
  // it stopped at `cap`. Stops early when `cancel` is set.
  bool scan(const std::string& path, const std::string& name, bool known_regular, int folder_fd,
            std::vector<SearchHit>& hits, std::uint64_t cap, const std::atomic<bool>* cancel = nullptr) {
    try {
      return scan_file(path, name, known_regular, folder_fd, hits, cap, cancel);
    } catch (const std::bad_alloc&) {
      // A file too large to lowercase in memory gives no hits.
      text_ = std::string();
      lower_ = std::string();
      return false;
    }
  }

 private:
  bool scan_file(const std::string& path, const std::string& name, bool known_regular, int folder_fd,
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
    const bool lowers_into_needle = n_.foldable && ((n_.has_i && contains(text, kCapitalDottedI)) ||
                                                    (n_.has_k && contains(text, kKelvin)));
    if (n_.foldable && !lowers_into_needle && !fold_finder_.find(text.data(), text.data() + text.size()))
      return false;
    const Utf8Check check = check_valid_ascii(text);
    if (!check.valid) return false;
    if (check.ascii && !n_.ascii) return false;  // ASCII lowercases to ASCII
    const bool fold = n_.foldable && !lowers_into_needle;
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

  const Needle& n_;
  const Finder fold_finder_, exact_finder_;
  std::string text_, lower_;  // reused from file to file
};

// One Markdown file met by the walk.
struct FileRef {
  std::string path, name;
  bool known_regular = false;
  std::shared_ptr<const int> folder;  // the open folder to read it in, or null
};

// Files that follow each other in the walk, searched together, and their
// hits once searched.
struct Batch {
  std::vector<FileRef> files;
  std::vector<SearchHit> hits;
  bool done = false;
};

// A folder descriptor of its own for files that outlive the walk's listing,
// while fewer than `most` are held (`held` counts them); none past that, and
// the folder's files are opened by path: queued files of many small folders
// must not use up the process's descriptors.
std::shared_ptr<const int> own_folder_fd(int fd, const std::shared_ptr<std::atomic<int>>& held, int most) {
  if (fd < 0 || held->load() >= most) return nullptr;
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  held->fetch_add(1);
  return std::shared_ptr<const int>(new int(copy), [held](const int* p) {
    ::close(*p);
    delete p;
    held->fetch_sub(1);
  });
}

// The folder descriptors a search may hold: 256, or a quarter of the
// process's limit when that is lower.
int folder_fds_allowed() {
  struct rlimit r;
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return 256;
  return static_cast<int>(std::min<rlim_t>(256, r.rlim_cur / 4));
}

// The walk on the calling thread, the files searched in batches on `threads`
// workers (and on the calling thread while it waits; by default alone for the
// first kAlone, which is all that most searches with a limit need, sparing
// them the start of threads that a busy system may run late). Batches are kept in walk
// order and their hits taken into the answer in that order. The walk waits
// while kAhead batches a thread are queued (a thread that the system holds
// back does not stall the others at once), and while the searched batches
// hold the hits still wanted: a search that reaches its stop count early does
// little work past it.
class ParallelSearch : public std::enable_shared_from_this<ParallelSearch> {
 public:
  ParallelSearch(const Needle& n, unsigned threads, bool alone_first)
      : n_(n), threads_(threads), alone_first_(alone_first), own_(n_) {}

  // Lets the workers go: each ends once its current file is done (they are
  // not waited for, as one that the system holds back would hold up the
  // answer; each keeps this object alive while it runs).
  void stop() {
    {
      std::lock_guard lk(m_);
      quit_ = true;
      cancel_ = true;
    }
    work_cv_.notify_all();
  }

  // Queues a file; false once the stop count is reached.
  bool add(const DirItem& item, const std::string& path, int folder_fd) {
    // A folder's files come one after another; its descriptor's number can
    // come back for a later folder, so the folder is told by its path.
    const std::string_view folder(path.data(), path.size() - item.name.size());
    if (folder_fd != last_fd_ || folder != last_folder_) {
      last_fd_ = folder_fd;
      last_folder_.assign(folder);
      folder_ = nullptr;  // the last folder's descriptor may be let go first
      folder_ = own_folder_fd(folder_fd, folders_held_, folders_allowed_);
    }
    pending_.push_back(FileRef{path, item.name, item.type == EntryType::file, folder_});
    // The first batches are small, to start every thread soon and to take
    // the first hits into the answer soon.
    if (pending_.size() < std::min<std::size_t>(kBatch, std::size_t{1} << std::min<std::size_t>(queued_, 5)))
      return true;
    std::unique_lock lk(m_);
    queue(lk);
    while (!full_ && (batches_.size() >= kAhead * std::max(threads_, 1u) || count_ + held_ >= n_.stop ||
                      (spawned_ == 0 && waiting_ > 0))) {
      if (!collect()) help_or_wait(lk);
    }
    collect();
    return !full_;
  }

  // Waits for every queued file; returns the hits in walk order.
  std::vector<SearchHit> finish() {
    {
      std::unique_lock lk(m_);
      if (!pending_.empty() && !full_) queue(lk);
      while (!full_ && !batches_.empty()) {
        if (!collect()) help_or_wait(lk);
      }
    }
    stop();
    std::vector<SearchHit> out;
    out.reserve(count_);
    for (auto& part : parts_)
      for (auto& h : part) out.push_back(std::move(h));
    return out;
  }

 private:
  static constexpr std::size_t kBatch = 32, kAhead = 32;
  // A search that ends sooner than this needs no other thread: the calling
  // thread searches alone until then.
  static constexpr std::chrono::microseconds kAlone{2000};

  void queue(std::unique_lock<std::mutex>&) {
    batches_.push_back(Batch{std::move(pending_), {}, false});
    pending_.clear();
    ++queued_;
    ++waiting_;
    if (idle_ > 0) {
      work_cv_.notify_one();
    } else if (spawned_ < threads_ &&
               (!alone_first_ || std::chrono::steady_clock::now() - start_ >= kAlone)) {
      spawn();
    }
  }

  void spawn() {
    try {
      std::thread([self = shared_from_this()] { self->work(); }).detach();
      ++spawned_;
    } catch (const std::system_error&) {
      threads_ = spawned_;  // the calling thread searches alone if need be
    }
  }

  void work() {
    Scanner scanner(n_);
    std::unique_lock lk(m_);
    for (;;) {
      ++idle_;
      work_cv_.wait(lk, [&] { return quit_ || waiting_ > 0; });
      --idle_;
      if (quit_) return;
      run_next(lk, scanner);
    }
  }

  // Searches the first batch not yet taken (batches are taken in order);
  // the lock is held again after.
  void run_next(std::unique_lock<std::mutex>& lk, Scanner& scanner) {
    Batch& b = batches_[batches_.size() - waiting_];
    --waiting_;
    // The answer holds count_ hits from before this batch: it can use no
    // more than the rest.
    const std::uint64_t wanted = n_.stop - count_;
    lk.unlock();
    for (FileRef& f : b.files) {
      if (cancel_.load(std::memory_order_relaxed)) break;
      if (scanner.scan(f.path, f.name, f.known_regular, f.folder ? *f.folder : -1, b.hits,
                       wanted - b.hits.size(), &cancel_))
        break;
    }
    b.files.clear();
    lk.lock();
    b.done = true;
    held_ += b.hits.size();
    if (waiting_main_ && &b == &batches_.front()) done_cv_.notify_one();
  }

  void help_or_wait(std::unique_lock<std::mutex>& lk) {
    if (waiting_ > 0) {
      run_next(lk, own_);
      return;
    }
    waiting_main_ = true;
    done_cv_.wait(lk, [&] { return batches_.front().done; });
    waiting_main_ = false;
  }

  // Takes the searched batches at the front into the answer; false when
  // the front batch is still being searched.
  bool collect() {
    bool any = false;
    while (!full_ && !batches_.empty() && batches_.front().done) {
      std::vector<SearchHit> hits = std::move(batches_.front().hits);
      batches_.pop_front();
      held_ -= hits.size();
      any = true;
      if (hits.empty()) continue;
      if (hits.size() >= n_.stop - count_) {
        hits.resize(n_.stop - count_);
        full_ = true;
        cancel_ = true;
      }
      count_ += hits.size();
      parts_.push_back(std::move(hits));
    }
    return any || batches_.empty();
  }

  const Needle n_;
  unsigned threads_;
  const bool alone_first_;
  unsigned spawned_ = 0;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  Scanner own_;                   // the calling thread's, while it waits
  std::vector<FileRef> pending_;  // the batch being filled by the walk
  std::size_t queued_ = 0;        // batches queued so far
  int last_fd_ = -1;
  std::string last_folder_;
  const std::shared_ptr<std::atomic<int>> folders_held_ = std::make_shared<std::atomic<int>>(0);
  const int folders_allowed_ = folder_fds_allowed();
  std::shared_ptr<const int> folder_;

  std::mutex m_;
  std::condition_variable work_cv_, done_cv_;
  std::deque<Batch> batches_;  // queued and not yet collected, in walk order
  std::size_t waiting_ = 0;    // batches not yet taken
  unsigned idle_ = 0;          // workers waiting for a batch
  bool quit_ = false, full_ = false, waiting_main_ = false;
  std::atomic<bool> cancel_{false};
  std::vector<std::vector<SearchHit>> parts_;
  std::uint64_t count_ = 0;  // hits taken into the answer
  std::uint64_t held_ = 0;   // hits of searched batches not yet taken
};

}  // namespace

Utf8Check check_utf8_fast(std::string_view s) {
  Utf8Check c = check_valid_ascii(s);
  if (c.valid && !c.ascii) c.lowers_into_ascii = contains(s, kCapitalDottedI) || contains(s, kKelvin);
  return c;
}

unsigned search_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  return std::clamp(n, 1u, 32u);
}

std::vector<SearchHit> search_in_dir_in(const DirLister& lister, const std::string& root,
                                        const std::string& query, std::uint64_t limit, unsigned threads) {
  Needle n;
  n.text = to_lower(trim(query));
  if (n.text.empty()) return {};
  // A line never holds a line feed, so such a needle matches nothing.
  if (n.text.find('\n') != std::string::npos) return {};
  n.ascii = check_utf8(n.text).ascii;
  for (std::size_t i = 0; i < n.text.size() && n.foldable;) {
    const unsigned char b = static_cast<unsigned char>(n.text[i]);
    n.foldable = b < 0x80 || (b >= 0xE3 && b <= 0xE9);
    i += b < 0x80 ? 1 : 3;
  }
  n.has_i = n.text.find('i') != std::string::npos;
  n.has_k = n.text.find('k') != std::string::npos;
  n.stop = limit == 0 ? SEARCH_DEFAULT_LIMIT : limit;
  const bool alone_first = threads == 0;
  if (threads == 0) threads = search_threads();
  const auto all = [](const DirItem&) { return true; };

  if (threads == 1) {
    Scanner scanner(n);
    std::vector<SearchHit> hits;
    walk_tree(lister, root, all, [&](const DirItem& item, const std::string& path, int folder_fd) {
      if (!is_markdown_path(item.name)) return true;
      return !scanner.scan(path, item.name, item.type == EntryType::file, folder_fd, hits,
                           n.stop - hits.size());
    });
    return hits;
  }
  const auto search = std::make_shared<ParallelSearch>(n, threads, alone_first);
  struct Stop {
    ParallelSearch& s;
    ~Stop() { s.stop(); }
  } stop{*search};
  walk_tree(lister, root, all, [&](const DirItem& item, const std::string& path, int folder_fd) {
    return !is_markdown_path(item.name) || search->add(item, path, folder_fd);
  });
  return search->finish();
}

Result<std::vector<SearchHit>> bodies::search_in_dir(const std::string& root, const std::string& query,
                                                     std::uint64_t limit) {
  return search_in_dir_in(system_dir_lister(), root, query, limit);
}

}  // namespace nibrel

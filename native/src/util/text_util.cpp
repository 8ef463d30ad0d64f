/*
 * Validates, repairs, lowercases, trims and measures UTF-8 text held as raw bytes. Validation,
 * lossy conversion and lowercasing step over ASCII cheaply and hand other bytes to one shared
 * routine, which checks a character against a lead-byte table built at compile time and returns
 * its length or, negated, the length of the bad part. Lowercasing maps character by character, but
 * gives the whole text to ICU when a capital sigma occurs. Counting and cutting by characters do
 * no validation and rely on the caller for well-formed input.
 */
#include "util/text_util.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace nibrel {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Copying through memcpy allows any alignment of `p`; a cast pointer would not.
inline std::uint64_t load8(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// The allowed range of the second byte of a sequence led by `lead`, and the
// sequence's length; length 0 for a byte that cannot lead (Unicode 3.9,
// table 3-7).
struct Lead {
  unsigned char lo, hi, len;
};
// The narrowed second-byte ranges do the work that length alone cannot: E0 and F0 start higher to
// shut out overlong forms, ED stops at 9F before the surrogates, and F4 stops at 8F, the end of
// U+10FFFF. C0 and C1 lead nothing, since they could only spell ASCII in two bytes.
constexpr Lead lead_of(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {0x80, 0xBF, 2};
  if (b == 0xE0) return {0xA0, 0xBF, 3};
  if (b >= 0xE1 && b <= 0xEC) return {0x80, 0xBF, 3};
  if (b == 0xED) return {0x80, 0x9F, 3};
  if (b >= 0xEE && b <= 0xEF) return {0x80, 0xBF, 3};
  if (b == 0xF0) return {0x90, 0xBF, 4};
  if (b >= 0xF1 && b <= 0xF3) return {0x80, 0xBF, 4};
  if (b == 0xF4) return {0x80, 0x8F, 4};
  return {0, 0, 0};
}

constexpr std::array<Lead, 256> kLeads = [] {
  std::array<Lead, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = lead_of(static_cast<unsigned char>(i));
  return t;
}();

// How many bytes of the sequence at p[0..n) form a well-formed character
// (its full length), or, when it is ill-formed, minus the length of its
// maximal subpart (at least 1).
inline long sequence_at(const unsigned char* p, std::size_t n) {
  // Needs n >= 1. ASCII bytes have length 0 in the table and would come back as -1, so callers
  // must deal with them first.
  const Lead l = kLeads[p[0]];
  if (l.len == 0) return -1;
  if (n < 2 || p[1] < l.lo || p[1] > l.hi) return -1;
  // Only the second byte has a special range; later ones need just the continuation pattern. At a
  // mismatch or the end of input, i bytes were good: F0 9F 41 gives -2, leaving 41 to be read
  // afresh.
  for (unsigned i = 2; i < l.len; ++i)
    if (n <= i || (p[i] & 0xC0) != 0x80) return -static_cast<long>(i);
  return l.len;
}

constexpr std::array<char, 256> kAsciiLower = [] {
  std::array<char, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<char>(i >= 'A' && i <= 'Z' ? i + 32 : i);
  return t;
}();

// Whole-string lowercasing through ICU's root locale, for text that needs
// the context rules (final sigma).
void append_lower_icu(std::string& out, std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  // Opened once per thread and closed when the thread ends, so later calls reuse it.
  static thread_local std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                                               &ucasemap_close);
  const std::size_t base = out.size();
  // A first guess with room to grow; if it is too small, the loop runs again with the length ICU
  // reports.
  std::size_t cap = s.size() + s.size() / 2 + 16;
  for (;;) {
    out.resize(base + cap);
    // ICU functions do nothing when handed a failure code, so the overflow of the last round must
    // be cleared.
    status = U_ZERO_ERROR;
    const int32_t len = ucasemap_utf8ToLower(map.get(), out.data() + base, static_cast<int32_t>(cap),
                                             s.data(), static_cast<int32_t>(s.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      cap = static_cast<std::size_t>(len);
      continue;
    }
    // An exact fit leaves no room for a terminating NUL, which ICU reports as a warning, and
    // U_SUCCESS accepts warnings. On failure the partial output is cut off, so that what `out`
    // held before stays intact.
    out.resize(U_SUCCESS(status) ? base + static_cast<std::size_t>(len) : base);
    if (U_FAILURE(status)) out.append(s);  // cannot happen for text below 2 GiB
    return;
  }
}

using u8x16 = unsigned char __attribute__((vector_size(16)));

}  // namespace

void ascii_lower(const char* in, std::size_t n, char* out) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    u8x16 v;
    std::memcpy(&v, in + i, 16);
    // One unsigned comparison covers both ends of the range: "Z" gives 25, while "@" wraps round
    // to 255 and "a" gives 32.
    const u8x16 upper = reinterpret_cast<u8x16>((v - 'A') < 26);  // all ones where A-Z
    v += upper & 32;
    std::memcpy(out + i, &v, 16);
  }
  for (; i < n; ++i) out[i] = kAsciiLower[static_cast<unsigned char>(in[i])];
}

std::size_t count_newlines(const char* p, std::size_t n) {
  std::size_t count = 0, i = 0;
  while (i + 16 <= n) {
    // Up to 255 steps add into bytes that cannot overflow.
    u8x16 acc = {};
    for (int k = 0; k < 255 && i + 16 <= n; ++k, i += 16) {
      u8x16 v;
      std::memcpy(&v, p + i, 16);
      // A matching byte is all ones, which is -1 modulo 256, so subtracting it adds one to that
      // byte's counter.
      acc -= reinterpret_cast<u8x16>(v == '\n');
    }
    for (int b = 0; b < 16; ++b) count += acc[b];
  }
  for (; i < n; ++i) count += p[i] == '\n';
  return count;
}

Utf8Check check_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  Utf8Check out{true, true, false};
  while (i < n) {
    // Tried again at every position, so ASCII runs after other text are skipped quickly too. A
    // block with a high byte falls through and advances by one character or ASCII byte.
    if (i + 32 <= n) {
      const std::uint64_t v = load8(p + i) | load8(p + i + 8) | load8(p + i + 16) | load8(p + i + 24);
      if ((v & kHighBits) == 0) {
        i += 32;
        continue;
      }
    }
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    out.ascii = false;
    // The common three-byte case (U+0800..U+FFFF but the surrogates) first.
    if (b >= 0xE1 && b <= 0xEC && i + 3 <= n && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80) {
      if (b == 0xE2 && p[i + 1] == 0x84 && p[i + 2] == 0xAA) out.lowers_into_ascii = true;  // U+212A
      i += 3;
      continue;
    }
    // Takes the remaining leads, and also sequences that failed the short test above, which are
    // rejected here.
    const long len = sequence_at(p + i, n - i);
    if (len < 0) return {false, false, false};
    // Reading p[i + 1] is within bounds because a positive length for lead C4 means two bytes were
    // checked.
    if (b == 0xC4 && p[i + 1] == 0xB0) out.lowers_into_ascii = true;  // U+0130
    i += static_cast<std::size_t>(len);
  }
  return out;
}

bool is_valid_utf8(std::string_view s) { return check_utf8(s).valid; }

std::string too_large_for_page(std::uint64_t bytes) {
  // Rounds up, so a size just over the limit never shows as the limit itself: 1000 MiB plus one
  // byte reads 1001.
  const auto mib = [](std::uint64_t n) { return std::to_string((n + (1 << 20) - 1) >> 20); };
  return "内容过大（" + mib(bytes) + " MB），超过页面一次能接收的上限（" + mib(kMaxPageAnswerBytes) + " MB）";
}

Status require_utf8(std::string_view s) {
  if (!is_valid_utf8(s)) return err(kInvalidUtf8);
  return ok();
}

std::string lossy_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::string out;
  // `copied` is the end of the input already dealt with in `out`; good bytes from there to `i` are
  // appended in one piece at the next bad one.
  std::size_t i = 0, copied = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const long len = sequence_at(p + i, n - i);
    if (len > 0) {
      i += static_cast<std::size_t>(len);
      continue;
    }
    if (out.empty()) out.reserve(n + 8);
    out.append(s.data() + copied, i - copied);
    out.append("\xEF\xBF\xBD");
    // For "a" F0 9F 98 "b" the length is -3: "a" and one U+FFFD are written, and copying resumes
    // at "b".
    i += static_cast<std::size_t>(-len);
    copied = i;
  }
  // Each replacement moves `copied` forward by at least one, so zero means nothing was replaced.
  if (copied == 0) return std::string(s);
  out.append(s.data() + copied, n - copied);
  return out;
}

void append_lower(std::string& out, std::string_view s) {
  // U+03A3 (CE A3) lowercases by its neighbours: let ICU see the whole text.
  if (s.find("\xCE\xA3") != std::string_view::npos) return append_lower_icu(out, s);
  // Elsewhere the root locale's full lowercase is the simple mapping of each
  // character, but for U+0130, which becomes "i" + U+0307.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  const std::size_t base = out.size();
  // Enough while no character grows: until then the write position, counted from `base`, cannot
  // pass `i`.
  out.resize(base + n);
  char* o = out.data() + base;
  std::size_t i = 0;
  bool roomy = false;  // room for the worst case (x1.5) of the rest
  while (i < n) {
    if (p[i] < 0x80) {
      *o++ = kAsciiLower[p[i++]];
      continue;
    }
    const long len = sequence_at(p + i, n - i);
    if (len < 0) {
      *o++ = static_cast<char>(p[i++]);
      continue;
    }
    if (p[i] >= 0xE3 && p[i] <= 0xE9) {
      // U+3000..U+9FFF (CJK, kana, Hangul compatibility jamo) have no case.
      std::memcpy(o, p + i, 3);
      o += 3;
      i += 3;
      continue;
    }
    int32_t k = static_cast<int32_t>(i);
    UChar32 c;
    // Does no checks of its own; sequence_at has already proved the character whole and
    // well-formed.
    U8_NEXT_UNSAFE(p, k, c);
    const UChar32 lc = u_tolower(c);
    // U+023A, two bytes, lowers to U+2C65, three bytes. U+0130 is named apart because its simple
    // mapping is a plain "i", which would hide the growth.
    if (!roomy && (c == 0x130 || U8_LENGTH(lc) > len)) {
      // No character more than half again as long when lowercased.
      const std::size_t done = static_cast<std::size_t>(o - (out.data() + base));
      out.resize(base + done + (n - i) * 3 / 2 + 8);
      // The resize may have moved the buffer, so the write pointer is rebuilt from its offset.
      o = out.data() + base + done;
      roomy = true;
    }
    if (c == 0x130) {
      std::memcpy(o, "i\xCC\x87", 3);
      o += 3;
    } else if (lc == c) {
      std::memcpy(o, p + i, static_cast<std::size_t>(len));
      o += len;
    } else {
      int32_t w = 0;
      // The result may be shorter than the source, as when U+212A, three bytes, becomes "k"; hence
      // `o` moves by `w`, not `len`.
      U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(o), w, lc);
      o += w;
    }
    i += static_cast<std::size_t>(len);
  }
  // Drops the unused room left by shrinking characters or the larger resize.
  out.resize(static_cast<std::size_t>(o - out.data()));
}

std::string to_lower(std::string_view s) {
  std::string out;
  append_lower(out, s);
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t start = 0, end = static_cast<int32_t>(s.size());
  while (start < end) {
    int32_t i = start;
    UChar32 c;
    U8_NEXT(p, i, end, c);
    // An ill-formed sequence decodes as negative and ends the trimming, so bad bytes are kept.
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    start = i;
  }
  while (end > start) {
    int32_t i = end;
    UChar32 c;
    // `start` is the lower limit, so text of white space alone ends as an empty view and the two
    // scans cannot cross.
    U8_PREV(p, start, i, c);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    end = i;
  }
  return s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  // Each character has exactly one byte that is not a continuation byte.
  for (unsigned char b : s) n += (b & 0xC0) != 0x80;
  return n;
}

std::size_t prefix_bytes(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // Stops at the first byte of the character after the n-th, so none is split: for "aéb" and n
      // = 2 the answer is 3.
      if (seen == n) return i;
      ++seen;
    }
  }
  return i;
}

}  // namespace nibrel

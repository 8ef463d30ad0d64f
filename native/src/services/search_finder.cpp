/*
 * Searches by testing two of the needle's bytes at sixteen start positions together, then
 * comparing in full only where both agree. The constructor picks the two bytes by weight, find
 * filters with them and equal_at decides. Positions left near the end, and searches without SSE2,
 * take the plain loop. lower_text produces the text for a search without folding.
 */
#include "services/search_finder.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "util/text_util.h"

namespace nibrel {

namespace {

constexpr std::size_t kLowerBlock = 1 << 16;

// How often a byte turns up in lowercased Markdown, roughly (higher: more
// often), to test the needle's rarest bytes first.
int byte_weight(unsigned char b) {
  static const char* letters = "etaoinshrdlcumwfgypbvkjxqz";
  if (b == ' ') return 300;
  // The index sets the weight: 'e' at 0 gives 260, 'z' at 25 gives 10.
  if (b >= 'a' && b <= 'z') return 260 - 10 * static_cast<int>(std::strchr(letters, b) - letters);
  if (b == '\n' || b == '.' || b == ',') return 120;
  if (b >= 0xE0 && b <= 0xEF) return 150;  // lead bytes of CJK text
  if (b >= 0x80 && b <= 0xBF) return 60;
  if (b >= '0' && b <= '9') return 40;
  return 20;
}

}  // namespace

// Only a reference to the needle is kept, so it must outlive the finder. For "the" the weights are
// 250, 190 and 260, giving a_ = 1 and b_ = 0; a one-byte needle uses offset 0 for both.
Finder::Finder(const std::string& needle, bool fold, bool vectorised)
    : n_(needle), fold_(fold), vectorised_(vectorised) {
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

const char* Finder::find(const char* p, const char* end) const {
  const std::size_t m = n_.size();
  if (static_cast<std::size_t>(end - p) < m) return nullptr;
#if defined(__SSE2__)
  if (vectorised_) {
    const __m128i ca = _mm_set1_epi8(n_[a_]), cb = _mm_set1_epi8(n_[b_]);
    const __m128i fa = _mm_set1_epi8(fold_mask(n_[a_])), fb = _mm_set1_epi8(fold_mask(n_[b_]));
    // Both loads read 16 bytes, so the larger offset bounds the loop.
    for (; p + far_ + 16 <= end; p += 16) {
      const __m128i va = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + a_)), fa);
      const __m128i vb = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + b_)), fb);
      unsigned mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(va, ca), _mm_cmpeq_epi8(vb, cb))));
      while (mask) {
        const char* c = p + __builtin_ctz(mask);
        // The loop bound covers far_ but not the whole needle, whose tail could still pass the
        // end.
        if (c + m <= end && equal_at(c)) return c;
        // Clears the lowest set bit, so candidates are tried in text order.
        mask &= mask - 1;
      }
    }
  }
#endif
  for (; p + m <= end; ++p)
    if (equal_at(p)) return p;
  return nullptr;
}

bool Finder::equal_at(const char* c) const {
  if (!fold_) return std::memcmp(c, n_.data(), n_.size()) == 0;
  for (std::size_t i = 0; i < n_.size(); ++i) {
    const char x = c[i];
    // Only the text is folded; the needle must already be lowercase.
    if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != n_[i]) return false;
  }
  return true;
}

void lower_text(std::string_view text, std::string& out) {
  out.clear();
  // Lowercasing can lengthen text: U+0130 grows from two bytes to three.
  out.reserve(text.size() + text.size() / 8);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = std::min(text.size(), pos + kLowerBlock);
    // Extends the block past the next line feed, or to the end of the text, so no line or
    // character is split.
    if (end < text.size()) {
      const void* nl = std::memchr(text.data() + end, '\n', text.size() - end);
      end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1 : text.size();
    }
    append_lower(out, text.substr(pos, end - pos));
    pos = end;
  }
}

}  // namespace nibrel

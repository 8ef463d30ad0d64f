#include "util/utf8_check.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define NIBREL_UTF8_AVX2 1
#endif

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

// U+0130 and U+212A, the characters outside ASCII whose lowercase holds an
// ASCII letter ("i" + U+0307 and "k").
bool lowers_into_ascii(std::string_view s) {
  return s.find("\xC4\xB0") != std::string_view::npos || s.find("\xE2\x84\xAA") != std::string_view::npos;
}

}  // namespace

Utf8Check check_valid_ascii(std::string_view s, bool vectorised) {
#if defined(NIBREL_UTF8_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && vectorised) return avx2::check(s);
#endif
  Utf8Check c = check_utf8(s);
  c.lowers_into_ascii = false;
  return c;
}

Utf8Check check_utf8_fast(std::string_view s) {
  Utf8Check c = check_valid_ascii(s);
  if (c.valid && !c.ascii) c.lowers_into_ascii = lowers_into_ascii(s);
  return c;
}

}  // namespace nibrel

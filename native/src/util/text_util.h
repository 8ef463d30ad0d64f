// UTF-8 text helpers shared by the file, folder and search commands: strict
// validation, lossy conversion of names, locale-independent lowercasing,
// trimming of Unicode white space and counting characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace nibrel {

// The error text of a file read as text that is not UTF-8.
inline constexpr const char* kInvalidUtf8 = "stream did not contain valid UTF-8";

// True when `s` is well-formed UTF-8 throughout (no overlong forms, no
// surrogates, nothing above U+10FFFF). NUL is a valid character.
bool is_valid_utf8(std::string_view s);

// Like is_valid_utf8; also tells whether every byte is ASCII, and whether
// the text holds one of the two characters outside ASCII whose lowercase
// holds an ASCII letter (U+0130, U+212A).
struct Utf8Check {
  bool valid = false;
  bool ascii = false;
  bool lowers_into_ascii = false;
};
Utf8Check check_utf8(std::string_view s);

// The largest answer the page receives in one piece, in bytes of its JSON
// text. WebKit hands a longer one to the page as `undefined` (measured: an
// answer of 0.95 GiB arrives, one of 1.05 GiB does not).
inline constexpr std::uint64_t kMaxPageAnswerBytes = std::uint64_t{1000} << 20;

// The error text of a text or an answer of `bytes` bytes over that limit.
std::string too_large_for_page(std::uint64_t bytes);

// ok() for valid UTF-8, else err(kInvalidUtf8).
Status require_utf8(std::string_view s);

// `s` with every maximal ill-formed subsequence replaced by one U+FFFD (the
// "maximal subpart" practice of Unicode and the WHATWG decoder). Valid input
// comes back unchanged.
std::string lossy_utf8(std::string_view s);

// The Unicode default lowercase mapping of the whole string, independent of
// the locale: full mappings (U+0130 becomes "i" + U+0307) and the final-sigma
// rule. `s` must be valid UTF-8 (ill-formed bytes are copied unchanged).
std::string to_lower(std::string_view s);
// Appends to_lower(s) to `out`.
void append_lower(std::string& out, std::string_view s);

// Copies `n` bytes to `out` with only the ASCII letters "A"-"Z" lowercased
// (every other byte unchanged). On text without U+0130 and U+212A this
// equals to_lower() as far as any ASCII needle can tell: the two texts have
// the same runs of ASCII characters at the same offsets.
void ascii_lower(const char* in, std::size_t n, char* out);

// The number of line feeds in p[0..n).
std::size_t count_newlines(const char* p, std::size_t n);

// `s` without the characters of the Unicode White_Space property at both
// ends (U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000; U+FEFF is not white space).
std::string_view trim(std::string_view s);

// Whether the code point has the White_Space property.
bool is_white_space(char32_t c);

// The number of Unicode scalar values in valid UTF-8 `s`.
std::size_t count_chars(std::string_view s);

// The byte length of the first `n` characters of valid UTF-8 `s` (all of
// it when it has fewer).
std::size_t prefix_bytes(std::string_view s, std::size_t n);

}  // namespace nibrel

/*
 * Checks the text helpers for UTF-8 validation, lossy repair, lowercasing, trimming and counting.
 * Most tests walk a table of inputs with their expected results. Lowercasing is also compared with
 * ICU as the reference: utf8 encodes a code point and icu_lower gives the answer to match. Random
 * inputs use fixed seeds, so a failure shows up again on the next run.
 */
#include "util/text_util.h"

#include <gtest/gtest.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <random>
#include <string>

using namespace nibrel;

namespace {

// Four bytes are the longest UTF-8 form of a code point. The macro does no range check, so callers
// must pass a Unicode scalar value.
std::string utf8(char32_t c) {
  char buf[4];
  int32_t len = 0;
  U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(buf), len, c);
  return std::string(buf, static_cast<size_t>(len));
}

std::string icu_lower(const std::string& s) {
  UErrorCode st = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open("", 0, &st);
  // Lowercase can be longer than its source: U+0130 grows from two bytes to three. ICU returns the
  // length of the result, and the resize below cuts the padding.
  std::string out(s.size() * 3 + 8, '\0');
  const int32_t n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), s.data(),
                                         static_cast<int32_t>(s.size()), &st);
  ucasemap_close(map);
  out.resize(static_cast<size_t>(n));
  return out;
}

TEST(Utf8, StrictValidation) {
  struct Case {
    // A std::string keeps the NUL inside a row, where a plain char pointer would end at it.
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {std::string("a\0b", 3), true},  // NUL is a character like any other
      {"\xEF\xBB\xBFtext", true},
      {"中文 and ASCII", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xFF", false},
      {"abc\x80", false},
      {"\xC0\x80", false},          // overlong NUL
      {"\xE0\x9F\xBF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE4\xB8", false},          // cut short
      {std::string(100, 'a') + "\xFE" + std::string(100, 'a'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    Status s = require_utf8(c.bytes);
    EXPECT_EQ(s.ok(), c.valid);
    if (!s) {
      EXPECT_EQ(s.error(), "stream did not contain valid UTF-8");
    }
  }
  EXPECT_TRUE(check_utf8(std::string(70, 'x')).ascii);
  EXPECT_FALSE(check_utf8(std::string(70, 'x') + "é").ascii);
}

TEST(Utf8, LossyReplacesEachMaximalSubpart) {
  struct Case {
    std::string in, out;
  };
  const std::string R = "\xEF\xBF\xBD";
  // A sequence cut short counts as one fault, so E1 80 gives one U+FFFD. E0 must be followed by A0
  // to BF, so in E0 80 80 each byte is a fault of its own and gives three. Some literals are split
  // after an escape because \xFF followed by b would be read as one longer hex escape.
  const Case cases[] = {
      {"plain 中文", "plain 中文"},
      {"\x80", R},
      {"a\xFF"
       "b",
       "a" + R + "b"},
      {"\xC0\x80", R + R},
      {"\xE0\x80\x80", R + R + R},
      {"\xED\xA0\x80", R + R + R},
      {"\xF4\x90\x80\x80", R + R + R + R},
      {"\xE1\x80", R},
      {"\xE1\x80"
       "A",
       R + "A"},
      {"\xF0\x9F\x98", R},
      {"\xF0\x9F\x98"
       "A\xF0\x9F\x98\x80",
       R + "A\xF0\x9F\x98\x80"},
      // The example of the Unicode standard (U+FFFD substitution, table 3-8).
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + R + R + R + "b" + R + "c" + R + R + "d"},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
}

TEST(Lowercase, EdgeCases) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Σ becomes ς when a letter stands before it in the word and none follows. Alone it has no
  // letter before it and becomes σ.
  const Case cases[] = {
      {"Hello WORLD", "hello world"},
      {"ΑΣ", "ας"},  // final sigma
      {"ΑΣ Β", "ας β"},
      {"ΑΣΑ", "ασα"},
      {"Σ", "σ"},
      {"ΟΔΥΣΣΕΥΣ", "οδυσσευς"},
      {"İstanbul", "i\xCC\x87stanbul"},  // U+0130: full mapping, not the Turkish one
      {"\xE2\x84\xAA", "k"},             // U+212A KELVIN SIGN
      {"mar\xE2\x84\xAA"
       "down",
       "markdown"},
      {"ＭＤ", "ｍｄ"},
      {"ȺȾ", "ⱥⱦ"},  // two bytes become three
      {"中文ABC", "中文abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
}

TEST(Lowercase, AgreesWithIcuRootForEveryCharacter) {
  std::string all;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates have no UTF-8 form, and the unchecked append in utf8 would write ill-formed bytes
    // for them.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string s = utf8(c);
    ASSERT_EQ(to_lower(s), icu_lower(s)) << std::hex << static_cast<uint32_t>(c);
    // Letters on both sides reach the rules that depend on neighbours. The random strings below
    // add word ends and characters that the final sigma rule looks past, such as the apostrophe
    // and U+0300.
    ASSERT_EQ(to_lower("A" + s + "b"), icu_lower("A" + s + "b")) << std::hex << static_cast<uint32_t>(c);
  }
  std::mt19937 rng(7);
  const char32_t pool[] = {'A',   'z',    ' ',    '\'',    '.',    0x3A3, 0x391,
                           0x130, 0x212A, 0x4E2D, 0x10400, 0x1E9E, 0x300};
  for (int round = 0; round < 2000; ++round) {
    std::string s;
    for (int k = static_cast<int>(rng() % 12); k > 0; --k) s += utf8(pool[rng() % std::size(pool)]);
    ASSERT_EQ(to_lower(s), icu_lower(s)) << s;
  }
}

TEST(Trim, UnicodeWhiteSpaceOnly) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\xE3\x80\x80 a b\t\n", "a b"},  // U+3000
      {"\xC2\x85x\xC2\xA0", "x"},       // U+0085, U+00A0
      {"\xE2\x80\xAF\xE2\x81\x9F"
       "y\xE1\x9A\x80\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\x8A",
       "y"},
      {"\xEF\xBB\xBF"
       "a ",
       "\xEF\xBB\xBF"
       "a"},  // U+FEFF is no white space
      {"\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a"},  // nor is U+200B
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Lowercase, AsciiOnlyCopyAndNewlineCount) {
  std::mt19937 rng(3);
  for (size_t n = 0; n < 70; ++n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() % 128);
    std::string out(n, '\0');
    ascii_lower(s.data(), n, out.data());
    ASSERT_EQ(out, to_lower(s)) << n;
  }
  const std::string mixed = "ÀB中Z\xE2\x84\xAA";
  std::string out(mixed.size(), '\0');
  ascii_lower(mixed.data(), mixed.size(), out.data());
  EXPECT_EQ(out, "Àb中z\xE2\x84\xAA");  // bytes outside ASCII stay as they are

  std::string lines;
  for (int i = 0; i < 10000; ++i) lines += (i % 7 == 0) ? "\n" : "x";
  // Newlines stand at 0, 7 and so on up to 9996, which makes 1429. The next count covers positions
  // 1 to 4096, so 7 to 4095, which makes 585.
  EXPECT_EQ(count_newlines(lines.data(), lines.size()), 1429u);
  EXPECT_EQ(count_newlines(lines.data() + 1, 4096), 585u);
  EXPECT_EQ(count_newlines("", 0), 0u);

  EXPECT_FALSE(check_utf8("plain 中文 Å").lowers_into_ascii);
  // U+0130 lowers to an ASCII i plus U+0307, and U+212A to an ASCII k; that sets the flag.
  EXPECT_TRUE(check_utf8("\xC4\xB0").lowers_into_ascii);
  EXPECT_TRUE(check_utf8("x\xE2\x84\xAA").lowers_into_ascii);
}

TEST(Chars, CountsScalarValues) {
  EXPECT_EQ(count_chars(""), 0u);
  EXPECT_EQ(count_chars("中文a\xF0\x9F\x98\x80"), 4u);
  EXPECT_EQ(prefix_bytes("中文a", 1), 3u);
  EXPECT_EQ(prefix_bytes("中文a", 3), 7u);
  // Asking for more characters than the text has gives its whole length, 7 bytes.
  EXPECT_EQ(prefix_bytes("中文a", 9), 7u);
  EXPECT_EQ(prefix_bytes("ab", 0), 0u);
}

}  // namespace

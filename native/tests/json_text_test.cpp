/*
 * Compares the JSON strings written by append_json_string with those of the nlohmann library,
 * first for chosen texts and then for random ones. Invalid UTF-8 is checked against a fixed
 * expected text instead, because the library's dump throws on it by default.
 */
#include "util/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

namespace {

TEST(JsonText, EscapesAsTheJsonLibraryDoes) {
  const std::string cases[] = {
      "",
      "plain",
      "quote \" and \\ backslash",
      "tab\tnew\nline\rcr",
      "\b\f",
      std::string("nul\0x", 5),
      "\x01\x1f\x7f",
      "中文 — ✓ 😀",
      "/slash/",
      "\u2028\u2029",
      "C:\\Users\\a.md",
  };
  for (const auto& s : cases) {
    std::string out;
    nibrel::append_json_string(out, s);
    EXPECT_EQ(out, nlohmann::json(s).dump()) << s;
  }
  // Random valid UTF-8 round trips through a JSON reader.
  std::mt19937 rng(7);
  for (int round = 0; round < 500; ++round) {
    std::u32string cps;
    for (int i = 0; i < 20; ++i) {
      // The range ends at U+10FFF, just past the 16-bit range, so UTF-8 sequences of one to four
      // bytes can all occur. Surrogates have no valid UTF-8 form and are replaced by a.
      char32_t c = static_cast<char32_t>(rng() % 0x11000);
      if (c >= 0xD800 && c < 0xE000) c = 'a';
      cps += c;
    }
    std::string utf8;
    for (char32_t c : cps) {
      // Encodes by hand: U+4E2D takes the three-byte branch and gives E4 B8 AD.
      if (c < 0x80) {
        utf8 += static_cast<char>(c);
      } else if (c < 0x800) {
        utf8 += static_cast<char>(0xC0 | (c >> 6));
        utf8 += static_cast<char>(0x80 | (c & 63));
      } else if (c < 0x10000) {
        utf8 += static_cast<char>(0xE0 | (c >> 12));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 63));
        utf8 += static_cast<char>(0x80 | (c & 63));
      } else {
        utf8 += static_cast<char>(0xF0 | (c >> 18));
        utf8 += static_cast<char>(0x80 | ((c >> 12) & 63));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 63));
        utf8 += static_cast<char>(0x80 | (c & 63));
      }
    }
    std::string out;
    nibrel::append_json_string(out, utf8);
    EXPECT_EQ(out, nlohmann::json(utf8).dump());
  }
}

TEST(JsonText, InvalidUtf8BecomesReplacementCharacters) {
  std::string out;
  // C3 opens a two-byte sequence that the end of the text cuts off, so it is replaced like the
  // stray FF.
  nibrel::append_json_string(out,
                             "a\xff"
                             "b\xc3");
  EXPECT_EQ(out,
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\"");
  EXPECT_TRUE(nlohmann::json::accept(out));
}

}  // namespace

/*
 * Compares check_utf8_fast with check_utf8 on random strings, taking the second as the reference.
 * The strings are built from valid and ill-formed pieces, and all three result flags have to
 * match.
 */
#include "util/utf8_check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace nibrel;

namespace {

TEST(Utf8Check, VectorisedAgreesWithTheScalarOne) {
  // Pieces at their edges (U+007F/0080, U+07FF/0800, U+D7FF/E000, U+FFFF,
  // U+10000, U+10FFFF; U+0130, U+212A) and ill-formed ones, strung
  // together so that they fall on every offset of a 32-byte block.
  const std::vector<std::string> pieces = {"a",
                                           "\x7F",
                                           "\xC2\x80",
                                           "\xDF\xBF",
                                           "\xE0\xA0\x80",
                                           "\xED\x9F\xBF",
                                           "\xEE\x80\x80",
                                           "\xEF\xBF\xBF",
                                           "\xF0\x90\x80\x80",
                                           "\xF4\x8F\xBF\xBF",
                                           "\xC4\xB0",
                                           "\xE2\x84\xAA",
                                           "\xE6\x96\x87",
                                           std::string(1, '\0'),
                                           "\x80",
                                           "\xBF",
                                           "\xC0\x80",
                                           "\xC1\xBF",
                                           "\xE0\x9F\xBF",
                                           "\xED\xA0\x80",
                                           "\xF0\x8F\xBF\xBF",
                                           "\xF4\x90\x80\x80",
                                           "\xF5\x80\x80\x80",
                                           "\xFF",
                                           "\xE6\x96",
                                           "\xF0\x90\x80",
                                           "\xC2"};
  // Index of the first ill-formed piece, \x80. New valid pieces must go before it and this number
  // must grow with them.
  const std::size_t first_bad = 14;
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    // Up to 39 leading bytes shift the start of the pieces.
    std::string s(rng() % 40, 'x');
    const int n = static_cast<int>(rng() % 24);
    for (int i = 0; i < n; ++i) {
      // Mostly valid pieces, so that long valid stretches come before a fault.
      const std::size_t k = rng() % 8 == 0 ? rng() % pieces.size() : rng() % first_bad;
      s += pieces[k];
      if (rng() % 4 == 0) s += std::string(rng() % 33, 'y');
    }
    const Utf8Check want = check_utf8(s), got = check_utf8_fast(s);
    ASSERT_EQ(got.valid, want.valid) << ::testing::PrintToString(s);
    // The other flags must match for ill-formed input too.
    ASSERT_EQ(got.ascii, want.ascii) << ::testing::PrintToString(s);
    ASSERT_EQ(got.lowers_into_ascii, want.lowers_into_ascii) << ::testing::PrintToString(s);
  }
}

}  // namespace

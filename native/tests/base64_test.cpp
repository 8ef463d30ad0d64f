/*
 * Checks the base64 encoder and decoder in both directions: known pairs first, then pseudo-random
 * bytes of lengths 0 to 299 compared with a slow second encoder, then malformed texts. The
 * malformed cases pin the exact error text, and so also which fault is reported when a text has
 * more than one.
 */
#include "util/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace nibrel;

namespace {

// A plain bit-by-bit encoder to check the fast one against.
std::string reference_encode(const std::string& in) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Only the low `nbits` of `bits` are still to be written; bits already used stay above them
  // until & 63 masks them off.
  unsigned bits = 0, nbits = 0;
  for (unsigned char c : in) {
    bits = (bits << 8) | c;
    nbits += 8;
    while (nbits >= 6) {
      out += abc[(bits >> (nbits - 6)) & 63];
      nbits -= 6;
    }
  }
  // Pads the last group with zero bits. For "f" (01100110) the loop wrote 011001, which is Z; the
  // 10 left over becomes 100000, or 32, which is g, and "==" fills the group.
  if (nbits > 0) out += abc[(bits << (6 - nbits)) & 63];
  while (out.size() % 4) out += '=';
  return out;
}

TEST(Base64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, coded] : vectors) {
    EXPECT_EQ(base64_encode(plain), coded);
    auto d = base64_decode(coded);
    ASSERT_TRUE(d.ok()) << coded << ": " << d.error();
    EXPECT_EQ(*d, plain);
  }
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
  std::mt19937 rng(1);
  for (size_t n = 0; n < 300; ++n) {
    std::string bytes(n, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    const std::string coded = base64_encode(bytes);
    ASSERT_EQ(coded, reference_encode(bytes)) << n;
    auto d = base64_decode(coded);
    ASSERT_TRUE(d.ok()) << n;
    ASSERT_EQ(*d, bytes);
  }
  // Padding must count the coded part alone: the whole result is 9 characters long, not a multiple
  // of 4.
  std::string prefix = "data:";
  base64_append(prefix, "\xFF");
  EXPECT_EQ(prefix, "data:/w==");
}

TEST(Base64, DecoderErrorTextsAndOrder) {
  // Symbols are given as byte values and offsets count from 0. In "Zh==" the h stands for 100001,
  // whose low four bits belong to no byte and must be zero, hence "last symbol".
  const std::pair<std::string, const char*> cases[] = {
      {"Zg", "Invalid padding"},
      {"Zm8", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm9vYmFyZg", "Invalid padding"},
      {"Zm9v\n", "Invalid symbol 10, offset 4."},
      {"Zm9vYg==\n", "Invalid symbol 10, offset 8."},
      {"Z", "Invalid input length: 1"},
      {"Zm9vZ", "Invalid input length: 5"},
      {"Zm9v=", "Invalid symbol 61, offset 4."},
      {"Zg===", "Invalid symbol 61, offset 2."},
      {"====", "Invalid symbol 61, offset 0."},
      {"Z===", "Invalid symbol 61, offset 1."},
      {"Zm9vYmFy====", "Invalid symbol 61, offset 8."},
      {"Zm=vYmFy", "Invalid symbol 61, offset 2."},
      {"Zg=a", "Invalid symbol 61, offset 2."},
      {"Zm9v Zm9v", "Invalid symbol 32, offset 4."},
      {"Zm9vYmF\x80", "Invalid symbol 128, offset 7."},
      {"Zm-v", "Invalid symbol 45, offset 2."},
      {"Zm_v", "Invalid symbol 95, offset 2."},
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      // An earlier group's fault comes before the last group's.
      {"Z!9vZh==", "Invalid symbol 33, offset 1."},
      // A bad last character of a 4k+1 text comes before everything else.
      {"Z!9v\n", "Invalid symbol 10, offset 4."},
  };
  for (const auto& [text, message] : cases) {
    auto d = base64_decode(text);
    ASSERT_FALSE(d.ok()) << text;
    EXPECT_EQ(d.error(), message) << text;
  }
}

}  // namespace

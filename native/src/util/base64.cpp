/*
 * Turns bytes into Base64 text and back with lookup tables. The encoder sizes its output once,
 * then writes 12 bits of input as two characters at a time, first in wide steps, then by threes,
 * then a padded tail. The decoder takes the groups of four before the last in a fast loop and
 * leaves the last one, where padding may stand, to a stricter loop and the checks after it.
 */
#include "util/base64.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "util/fs_util.h"

namespace nibrel {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> kDecode = [] {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return t;
}();

// Two output characters for every 12-bit value.
struct PairTable {
  std::array<std::uint16_t, 4096> v;
};
// Built on the first call and shared after that. The two characters lie in memory in text order,
// so copying an entry out writes them correctly: entry 65 (1 * 64 + 1) holds "BB".
const PairTable& pairs() {
  static const PairTable t = [] {
    PairTable p{};
    for (int i = 0; i < 4096; ++i) {
      const char two[2] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
      std::memcpy(&p.v[static_cast<std::size_t>(i)], two, 2);
    }
    return p;
  }();
  return t;
}

Error invalid_symbol(unsigned char b, std::size_t at) {
  return err("Invalid symbol " + std::to_string(b) + ", offset " + std::to_string(at) + ".");
}

}  // namespace

void base64_append(std::string& out, std::string_view bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const std::size_t base = out.size();
  const std::size_t total = base + (n + 2) / 3 * 4;
  // The advice comes before resize touches the new memory, so that a large buffer can get huge
  // pages from the start.
  if (out.capacity() < total) {
    out.reserve(total);
    prefer_huge_pages(out.data(), total);
  }
  out.resize(total);
  char* o = out.data() + base;
  const auto& t = pairs().v;
  std::size_t i = 0;
  // Six input bytes (two 24-bit groups) per step, read as one big-endian word.
  for (; i + 8 <= n; i += 6) {
    // Loads eight bytes but uses only the first six, hence the loop's bound of i + 8: with n = 8
    // it runs once and leaves two bytes.
    std::uint64_t w;
    std::memcpy(&w, in + i, 8);
    w = __builtin_bswap64(w);
    const std::uint16_t q[4] = {t[(w >> 52) & 0xFFF], t[(w >> 40) & 0xFFF], t[(w >> 28) & 0xFFF],
                                t[(w >> 16) & 0xFFF]};
    std::memcpy(o, q, 8);
    o += 8;
  }
  for (; i + 3 <= n; i += 3) {
    const std::uint32_t w = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    const std::uint16_t q[2] = {t[w >> 12], t[w & 0xFFF]};
    std::memcpy(o, q, 4);
    o += 4;
  }
  if (n - i == 1) {
    const std::uint32_t w = std::uint32_t{in[i]} << 16;
    *o++ = kAlphabet[w >> 18];
    *o++ = kAlphabet[(w >> 12) & 63];
    *o++ = '=';
    *o++ = '=';
  } else if (n - i == 2) {
    // Two bytes fill 16 of the 18 bits and the rest stay zero: "Ma" gives "TWE=".
    const std::uint32_t w = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8);
    *o++ = kAlphabet[w >> 18];
    *o++ = kAlphabet[(w >> 12) & 63];
    *o++ = kAlphabet[(w >> 6) & 63];
    *o++ = '=';
  }
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  base64_append(out, bytes);
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const std::size_t rem = n % 4;
  // Checked ahead of the groups, so a stray last byte is reported even when an earlier group is
  // bad too: "QUJD" plus a newline names byte 10 at offset 4.
  if (rem == 1 && in[n - 1] != '=' && kDecode[in[n - 1]] == kInvalid) return invalid_symbol(in[n - 1], n - 1);

  // Every full group but the last one; the last group may hold padding.
  std::size_t body = n - rem;
  // With n = 8 the body is 4; with n = 6 it is 4 already, as the two odd characters form the last
  // group.
  if (rem == 0 && body >= 4) body -= 4;
  std::string out;
  out.resize(body / 4 * 3 + 3);
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  for (std::size_t i = 0; i < body; i += 4) {
    const std::uint8_t a = kDecode[in[i]], b = kDecode[in[i + 1]], c = kDecode[in[i + 2]],
                       d = kDecode[in[i + 3]];
    if ((a | b | c | d) & 0xC0) {  // only kInvalid has these bits
      for (std::size_t k = i; k < i + 4; ++k)
        if (kDecode[in[k]] == kInvalid) return invalid_symbol(in[k], k);
    }
    // "QUJD" has the values 16, 20, 9 and 3, which make 0x414243, the bytes "ABC".
    const std::uint32_t w = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
    o[0] = static_cast<unsigned char>(w >> 16);
    o[1] = static_cast<unsigned char>(w >> 8);
    o[2] = static_cast<unsigned char>(w);
    o += 3;
  }

  // The last group, character by character.
  std::uint8_t morsels[4] = {0, 0, 0, 0};
  std::size_t count = 0, pads = 0, first_pad = 0;
  unsigned char last_symbol = 0;
  for (std::size_t k = body; k < n; ++k) {
    const unsigned char ch = in[k];
    if (ch == '=') {
      if (k - body < 2) return invalid_symbol(ch, k);
      if (pads == 0) first_pad = k;
      ++pads;
      continue;
    }
    // "QQ=A" is reported as symbol 61 at offset 2, the "=", not the "A".
    if (pads > 0) return invalid_symbol('=', first_pad);
    const std::uint8_t m = kDecode[ch];
    if (m == kInvalid) return invalid_symbol(ch, k);
    last_symbol = ch;
    morsels[count++] = m;
  }
  if (n > 0 && count < 2) return err("Invalid input length: " + std::to_string(body + count));
  if ((count + pads) % 4 != 0) return err("Invalid padding");
  // Packs the symbols from the top bit down, so the decoded bytes are the upper ones and unused
  // places stay zero.
  const std::uint32_t w = (std::uint32_t{morsels[0]} << 26) | (std::uint32_t{morsels[1]} << 20) |
                          (std::uint32_t{morsels[2]} << 14) | (std::uint32_t{morsels[3]} << 8);
  const std::size_t tail = count * 6 / 8;
  // Covers what lies below the decoded bytes. "QR==" has count 2 and tail 1; the low four bits of
  // "R" (17) are 0001, so it fails with symbol 82, offset 1. The shift is at most 24.
  const std::uint32_t mask = ~std::uint32_t{0} >> (tail * 8);
  if ((w & mask) != 0) {
    return err("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
               std::to_string(body + count - 1) + ".");
  }
  for (std::size_t k = 0; k < tail; ++k) *o++ = static_cast<unsigned char>(w >> (24 - 8 * k));
  out.resize(static_cast<std::size_t>(o - reinterpret_cast<unsigned char*>(out.data())));
  return out;
}

}  // namespace nibrel

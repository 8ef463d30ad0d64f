// Table-driven CRC-32.
//
// Short inputs go through "slicing by 8": table s maps a byte to the CRC of
// that byte followed by s zero bytes, so eight look-ups advance the CRC by one
// 8-byte word.
//
// Long inputs are cut into blocks of kLanes words and carried in kLanes
// independent CRCs ("braiding"): lane j takes words j, j + kLanes, ... Its
// table maps a byte to its CRC followed by the zero bytes up to that lane's
// next word, so a lane's step skips the other lanes' words (linearity lets
// their contribution be added in their own lanes). The lanes have no data
// dependency on each other, so the processor runs their look-ups side by side;
// the last block folds the lanes back into one CRC word by word.
#include "zip/crc32.h"

#include <array>
#include <bit>
#include <cstring>

namespace nibrel {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;
constexpr int kWord = 8;
constexpr int kLanes = 5;

using Table = std::array<std::uint32_t, 256>;
using Tables = std::array<Table, kWord>;

constexpr std::uint32_t byte_step(std::uint32_t c, const Table& t0) { return (c >> 8) ^ t0[c & 0xFFu]; }

constexpr Table make_base() {
  Table t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ kPolynomial : c >> 1;
    t[i] = c;
  }
  return t;
}

// Table k: a byte at position k of a word, followed by (7 - k) + extra zero
// bytes.
constexpr Tables make_tables(int extra_zero_bytes) {
  const Table t0 = make_base();
  Tables t{};
  for (int k = 0; k < kWord; ++k) {
    for (std::uint32_t b = 0; b < 256; ++b) {
      std::uint32_t c = t0[b];
      for (int z = 0; z < (kWord - 1 - k) + extra_zero_bytes; ++z) c = byte_step(c, t0);
      t[k][b] = c;
    }
  }
  return t;
}

constexpr Table kBase = make_base();
constexpr Tables kWordTables = make_tables(0);
constexpr Tables kLaneTables = make_tables((kLanes - 1) * kWord);

static_assert(std::endian::native == std::endian::little, "words are read little-endian");

inline std::uint64_t load64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline std::uint32_t word_step(std::uint64_t w, const Tables& t) {
  return t[0][w & 0xFF] ^ t[1][(w >> 8) & 0xFF] ^ t[2][(w >> 16) & 0xFF] ^ t[3][(w >> 24) & 0xFF] ^
         t[4][(w >> 32) & 0xFF] ^ t[5][(w >> 40) & 0xFF] ^ t[6][(w >> 48) & 0xFF] ^ t[7][w >> 56];
}

}  // namespace

std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::uint32_t c = ~crc;

  constexpr std::size_t kBlock = static_cast<std::size_t>(kLanes) * kWord;
  if (size >= 2 * kBlock) {
    std::size_t blocks = size / kBlock;
    static_assert(kLanes == 5, "the loop below is written out for five lanes");
    std::uint32_t l0 = c, l1 = 0, l2 = 0, l3 = 0, l4 = 0;
    for (; blocks > 1; --blocks, p += kBlock) {
      l0 = word_step(load64(p) ^ l0, kLaneTables);
      l1 = word_step(load64(p + 8) ^ l1, kLaneTables);
      l2 = word_step(load64(p + 16) ^ l2, kLaneTables);
      l3 = word_step(load64(p + 24) ^ l3, kLaneTables);
      l4 = word_step(load64(p + 32) ^ l4, kLaneTables);
    }
    // Last block: each lane stands at its own word; fold them in order.
    c = word_step(load64(p) ^ l0, kWordTables);
    c = word_step(load64(p + 8) ^ l1 ^ c, kWordTables);
    c = word_step(load64(p + 16) ^ l2 ^ c, kWordTables);
    c = word_step(load64(p + 24) ^ l3 ^ c, kWordTables);
    c = word_step(load64(p + 32) ^ l4 ^ c, kWordTables);
    p += kBlock;
    size %= kBlock;
  }
  for (; size >= kWord; size -= kWord, p += kWord) c = word_step(load64(p) ^ c, kWordTables);
  while (size-- > 0) c = byte_step(c ^ *p++, kBase);
  return ~c;
}

}  // namespace nibrel

/*
 * Reads a Range header value and works out which bytes to send. The unit is checked first, as a
 * foreign one means the whole resource; after that a fault in the text means refusal. The bounds
 * are then fitted to the size and, last, to the piece.
 */
#include "util/byte_range.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace nibrel {
namespace {

// Decimal digits, at least one, as a number; a value beyond 64 bits is kept
// as the largest (it lies past any file either way).
std::optional<std::uint64_t> digits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned d = static_cast<unsigned>(c - '0');
    // Tests before multiplying, so v never wraps; once at kMax it stays there for the remaining
    // digits.
    v = v > (kMax - d) / 10 ? kMax : v * 10 + d;
  }
  return v;
}

bool unit_is_bytes(std::string_view unit) {
  constexpr std::string_view kBytes = "bytes";
  return unit.size() == kBytes.size() &&
         std::equal(unit.begin(), unit.end(), kBytes.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

}  // namespace

RangeAnswer answer_range(const char* header, std::uint64_t size, std::uint64_t piece) {
  if (!header) return {};
  const std::string_view value(header);
  const std::size_t eq = value.find('=');
  if (eq == std::string_view::npos || !unit_is_bytes(value.substr(0, eq))) return {};
  const std::string_view spec = value.substr(eq + 1);
  const RangeAnswer refused{RangeAnswer::kUnsatisfiable};
  const std::size_t dash = spec.find('-');
  // An empty resource has no byte to give, and refusing it here keeps size - 1 below from
  // wrapping.
  if (dash == std::string_view::npos || size == 0) return refused;
  std::uint64_t start, end;
  if (dash == 0) {  // the last n bytes
    const auto n = digits(spec.substr(1));
    if (!n || *n == 0) return refused;
    // Of 1000 bytes, "-300" gives 700..999; of 200 bytes it gives all, 0..199.
    start = *n >= size ? 0 : size - *n;
    end = size - 1;
  } else {
    const auto first = digits(spec.substr(0, dash));
    if (!first) return refused;
    start = *first;
    const std::string_view last_text = spec.substr(dash + 1);
    if (last_text.empty()) {
      end = size - 1;
    } else {
      const auto last = digits(last_text);
      if (!last || *last < start) return refused;
      end = std::min(*last, size - 1);
    }
  }
  // Must come before the subtraction below: for "a-" with a past the end, end is less than start.
  if (start >= size) return refused;
  // With start 100, end 999 and piece 256, end becomes 355. A piece of 0 sets no limit.
  if (piece > 0 && end - start >= piece) end = start + piece - 1;
  return {RangeAnswer::kPartial, start, end};
}

}  // namespace nibrel

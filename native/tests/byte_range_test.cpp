// Range headers of the local-file scheme: what each asks, what is refused,
// and that no range is answered in more than one piece.
#include "util/byte_range.h"

#include <gtest/gtest.h>

#include <string>

namespace nibrel {
namespace {

std::string show(const RangeAnswer& a) {
  switch (a.kind) {
    case RangeAnswer::kWhole:
      return "whole";
    case RangeAnswer::kUnsatisfiable:
      return "416";
    case RangeAnswer::kPartial:
      return std::to_string(a.start) + "-" + std::to_string(a.end);
  }
  return "?";
}

TEST(ByteRange, AnswersEachHeader) {
  constexpr std::uint64_t kPiece = 100;
  constexpr std::uint64_t k30G = 30'000'000'000ull;
  struct Case {
    const char* header;
    std::uint64_t size;
    std::string want;
  } cases[] = {
      {nullptr, 1000, "whole"},
      {"items=0-5", 1000, "whole"},
      {"bytes=2-5", 1000, "2-5"},
      {"Bytes=2-5", 1000, "2-5"},
      {"bytes=0-0", 1, "0-0"},
      {"bytes=990-2000", 1000, "990-999"},
      {"bytes=0-99999999999999999999999", 1000, "0-99"},
      {"bytes=950-", 1000, "950-999"},
      {"bytes=-3", 1000, "997-999"},
      {"bytes=-5000", 60, "0-59"},
      // Every range comes in pieces: closed and open alike.
      {"bytes=0-29999999999", k30G, "0-99"},
      {"bytes=10-", k30G, "10-109"},
      {"bytes=-1000", 1000, "0-99"},
      // Outside the resource.
      {"bytes=1000-", 1000, "416"},
      {"bytes=1000-1001", 1000, "416"},
      {"bytes=99999999999999999999999-", 1000, "416"},
      {"bytes=0-", 0, "416"},
      {"bytes=-0", 1000, "416"},
      {"bytes=5-2", 1000, "416"},
      // Malformed: never the whole file, never a guessed start.
      {"bytes=abc", 1000, "416"},
      {"bytes=", 1000, "416"},
      {"bytes=-", 1000, "416"},
      {"bytes= -5-10", 1000, "416"},
      {"bytes=1e3-", 1000, "416"},
      {"bytes=+5-10", 1000, "416"},
      {"bytes=5 -10", 1000, "416"},
      {"bytes=5-10 ", 1000, "416"},
      {"bytes=-5-10", 1000, "416"},
      {"bytes=0-1,4-5", 1000, "416"},
      {"bytes=0x10-", 1000, "416"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(show(answer_range(c.header, c.size, kPiece)), c.want) << (c.header ? c.header : "(none)");
}

}  // namespace
}  // namespace nibrel

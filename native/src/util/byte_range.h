// The answer to an HTTP Range header for a resource of known size.
#pragma once

#include <cstdint>
#include <string_view>

namespace nibrel {

struct RangeAnswer {
  enum Kind {
    kWhole,          // no byte range asked: the whole resource, 200
    kPartial,        // bytes start..end (inclusive), 206
    kUnsatisfiable,  // malformed, or outside the resource: 416
  };
  Kind kind = kWhole;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// The range that `header` (the Range header's value, null when there is
// none) asks of `size` bytes: "bytes=a-b", "bytes=a-" or "bytes=-n", digits
// only, one range. Any other unit is ignored (the whole resource). A range
// is cut to at most `piece` bytes from its start: the client asks on from
// where the answer ends.
RangeAnswer answer_range(const char* header, std::uint64_t size, std::uint64_t piece);

}  // namespace nibrel

// Compact JSON text written straight into a string: the answers of commands
// that return long lists (a folder of 100,000 entries, thousands of search
// hits) without building a JSON tree first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nibrel {

// Appends `s` as a JSON string: quotes, backslashes and control characters
// escaped (\b \f \n \r \t, else \u00xx), everything else as plain UTF-8;
// a sequence that is not UTF-8 becomes U+FFFD.
void append_json_string(std::string& out, std::string_view s);

inline void append_json_uint(std::string& out, std::uint64_t n) { out += std::to_string(n); }

}  // namespace nibrel

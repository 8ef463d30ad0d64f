// UTF-8 validation 32 bytes at a time where the processor allows (AVX2),
// for the folder search, which validates every file it finds a candidate in.
#pragma once

#include <string_view>

#include "util/text_util.h"

namespace nibrel {

// check_utf8 with the vectorised check where the processor has AVX2.
Utf8Check check_utf8_fast(std::string_view s);

// Whether `s` is valid UTF-8 and whether it is all ASCII; lowers_into_ascii
// is left false. `vectorised` false takes the scalar check on any processor
// (tests compare the two roads).
Utf8Check check_valid_ascii(std::string_view s, bool vectorised = true);

}  // namespace nibrel

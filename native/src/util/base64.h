// Standard-alphabet Base64 (RFC 4648, "A"-"Z", "a"-"z", "0"-"9", "+", "/"),
// padded with "=", no line breaks, as the page exchanges binary data.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace nibrel {

// The Base64 text of `bytes`: 4 * ceil(n / 3) characters.
std::string base64_encode(std::string_view bytes);
// Appends base64_encode(bytes) to `out` (saves a copy for data URLs).
void base64_append(std::string& out, std::string_view bytes);

// Decodes strictly: padding required and complete, no white space skipped,
// the unused bits of the last symbol zero; "" gives no bytes. The first
// fault found, in this order of checks, is reported:
//  1. length 4k+1 and its last character neither a symbol nor "=":
//     "Invalid symbol {byte}, offset {index}."
//  2. the groups of four before the last group, from the start: the same
//     text for any byte outside the alphabet, "=" included;
//  3. the last group (its final 1 to 4 characters), character by character:
//     the same text for a byte outside the alphabet, for "=" as its first or
//     second character, and for a symbol after a "=" (naming the first "=");
//  4. "Invalid input length: {length}" when the last group is one symbol;
//  5. "Invalid padding" when its symbols and "=" are not four together;
//  6. "Invalid last symbol {byte}, offset {index}." when the last symbol
//     carries bits beyond the decoded bytes.
// Bytes and offsets are decimal; offsets count from 0.
Result<std::string> base64_decode(std::string_view text);

}  // namespace nibrel

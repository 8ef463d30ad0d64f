/*
 * Escapes text in one pass over its bytes: a run of plain ASCII is copied in one append, and
 * whatever ends the run is either escaped or decoded as one UTF-8 sequence before the next run
 * starts.
 */
#include "util/json_text.h"

#include <unicode/utf8.h>

namespace nibrel {

void append_json_string(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < n) {
    // Runs of plain ASCII are copied whole.
    int32_t start = i;
    while (i < n && p[i] >= 0x20 && p[i] < 0x80 && p[i] != '"' && p[i] != '\\') ++i;
    out.append(s.data() + start, static_cast<size_t>(i - start));
    if (i >= n) break;
    const uint8_t c = p[i];
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
      }
      continue;
    }
    const int32_t before = i;
    UChar32 cp;
    // U8_NEXT moves i past at least one byte even when the sequence is malformed (cp is then
    // negative), so the loop cannot stall.
    U8_NEXT(p, i, n, cp);
    if (cp < 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(s.data() + before, static_cast<size_t>(i - before));
  }
  out += '"';
}

}  // namespace nibrel

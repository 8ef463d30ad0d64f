/*
 * Finds a page file in a table sorted by path, unpacks its brotli stream out of the shared blob
 * into a new string, and picks a MIME type from a path's extension. A path that is not stored and
 * a stream that does not unpack look the same to the caller: no value.
 */
#include "core/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace nibrel {

std::optional<std::string> brotli_unpack(const unsigned char* data, std::size_t size, std::size_t size_hint) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out;
  // Only saves reallocations; a wrong hint does not change the result.
  out.reserve(size_hint);
  const uint8_t* next_in = data;
  std::size_t avail_in = size;
  uint8_t buf[4096];
  BrotliDecoderResult r;
  do {
    uint8_t* next_out = buf;
    std::size_t avail_out = sizeof buf;
    // The decoder moves the input position itself and lowers avail_out by what it wrote. 10,000
    // unpacked bytes arrive as 4,096, 4,096 and 1,808.
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buf), sizeof buf - avail_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(st);
  // A stream cut short ends the loop asking for more input, which counts as failure too.
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

std::optional<std::string> AssetSet::lookup(std::string_view web_path) const {
  const AssetRecord* end = records_ + count_;
  const AssetRecord* it =
      std::lower_bound(records_, end, web_path,
                       [](const AssetRecord& r, std::string_view p) { return std::string_view(r.path) < p; });
  // The search gives the first path not below the wanted one, which may be a neighbour.
  if (it == end || std::string_view(it->path) != web_path) return std::nullopt;
  return brotli_unpack(blob_ + it->offset, it->size, it->raw_size);
}

const char* asset_mime_type(std::string_view path) {
  auto dot = path.rfind('.');
  std::string ext = dot == std::string_view::npos ? "" : std::string(path.substr(dot + 1));
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::pair<const char*, const char*> kTypes[] = {
      {"html", "text/html"},  {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"css", "text/css"},    {"json", "application/json"}, {"map", "application/json"},
      {"png", "image/png"},   {"svg", "image/svg+xml"},     {"ico", "image/x-icon"},
      {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
      {"webp", "image/webp"}, {"woff2", "font/woff2"},      {"woff", "font/woff"},
      {"ttf", "font/ttf"},    {"wasm", "application/wasm"}, {"txt", "text/plain"},
  };
  for (const auto& [e, t] : kTypes)
    if (ext == e) return t;
  return "application/octet-stream";
}

}  // namespace nibrel

// The page's files as the program carries them: brotli streams in one blob,
// looked up by their exact web path ("/index.html", "/assets/app.js").
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nibrel {

struct AssetRecord {
  const char* path;
  std::size_t offset;    // into the blob
  std::size_t size;      // of the brotli stream
  std::size_t raw_size;  // unpacked
};

class AssetSet {
 public:
  // `records` sorted by path (byte order).
  AssetSet(const AssetRecord* records, std::size_t count, const unsigned char* blob)
      : records_(records), count_(count), blob_(blob) {}

  // The file's bytes, or nullopt when the path is not stored or its stream
  // does not unpack.
  std::optional<std::string> lookup(std::string_view web_path) const;
  std::size_t count() const { return count_; }

 private:
  const AssetRecord* records_;
  std::size_t count_;
  const unsigned char* blob_;
};

// The set built into this program (generated at build time).
AssetSet embedded_assets();

// Unpacks one brotli stream, 4,096 bytes at a time.
std::optional<std::string> brotli_unpack(const unsigned char* data, std::size_t size,
                                         std::size_t size_hint = 0);

// The MIME type the page's server answers for a web path.
const char* asset_mime_type(std::string_view web_path);

}  // namespace nibrel

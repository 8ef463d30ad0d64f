// The program's own store-only ZIP reader and writer. Archives are built and
// read whole in memory; neither side touches the file system.
//
// Written archives hold stored members only, on a single disk, with no
// archive comment, extra fields, file comments, data descriptors, ZIP64
// records or encryption. The reader accepts archives whose members are all
// stored and skips comments and extra fields; it refuses ZIP64 archives.
// Integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace nibrel {

// One archive member. `data` holds raw bytes.
struct ZipEntry {
  std::string name;  // path inside the archive, "/" between folders, UTF-8
  std::string data;  // the content, uncompressed
  bool operator==(const ZipEntry&) const = default;
};

// A member as the reader finds it: its name and its data inside the archive
// that was read (valid while that archive's bytes are).
struct ZipMember {
  std::string name;
  std::string_view data;
};

// The end record plus the longest comment that it can announce.
inline constexpr std::size_t EOCD_SEARCH_WINDOW = 22 + 65'535;

// What the format can hold: member count, name length, and every size and
// position (the whole archive included) below 4 GiB.
inline constexpr std::size_t kZipMaxEntries = 65'535;
inline constexpr std::size_t kZipMaxNameBytes = 65'535;
inline constexpr std::uint64_t kZipMaxSize = 0xFFFF'FFFFull;

// The reader's failure texts; the last two are followed by the member's name.
inline constexpr const char* kZipTooShort = "不是有效的 zip";
inline constexpr const char* kZipNoEocd = "找不到 EOCD（zip 损坏）";
inline constexpr const char* kZipBadCentralDir = "central directory 损坏";
inline constexpr const char* kZipNotStored = "不支持的压缩方式（仅 store）：";
inline constexpr const char* kZipOutOfBounds = "条目数据越界：";
// ZIP64 archives, and those whose member count does not fit the end record,
// are refused whole rather than read in part.
inline constexpr const char* kZipTooManyToRead = "不支持 ZIP64 格式（条目超过 65535 个或大于 4 GiB）";

// The writer's refusals of what the format cannot hold.
inline constexpr const char* kZipTooManyEntries = "条目过多：zip 最多容纳 65535 个条目";
inline constexpr const char* kZipNameTooLong = "条目名超过 65535 字节：";
inline constexpr const char* kZipEntryTooLarge = "条目过大（须小于 4 GiB）：";
inline constexpr const char* kZipTooLarge = "zip 过大（须小于 4 GiB）";

// The bookkeeping of an archive being written, member by member: it makes
// each member's local header, collects the central directory and refuses
// what the format cannot hold. The caller puts the bytes where they go (a
// buffer, a file): local header, then the member's data, for each member;
// then finish().
class ZipDirectory {
 public:
  // Whether a member of this name and data size still fits (count, name
  // length, member size, and the whole archive below 4 GiB).
  Status check(std::string_view name, std::uint64_t size) const;

  // Checks the next member as check() does and gives its local header, its
  // name included.
  Result<std::string> add(std::string_view name, std::uint32_t crc, std::uint64_t size);

  // The central directory and the end record.
  std::string finish() const;

  // Bytes of local headers and data so far.
  std::uint64_t offset() const { return offset_; }

 private:
  std::string central_;
  std::uint64_t offset_ = 0;
  std::size_t count_ = 0;
};

// Builds an archive in one buffer.
class ZipWriter {
 public:
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

  // Appends a member with a copy of `data`; refuses, before copying, what
  // the format cannot hold.
  Status add(std::string_view name, std::string_view data);

  // The complete archive.
  std::string finish() &&;

 private:
  ZipDirectory dir_;
  std::string out_;
};

// The archive of `entries`, in list order.
Result<std::string> write_zip(const std::vector<ZipEntry>& entries);

// Random access to the bytes of an archive.
class ZipSource {
 public:
  virtual ~ZipSource() = default;
  virtual std::uint64_t size() const = 0;
  // Copies the `n` bytes at `pos` (pos + n <= size()) to `out`; a failure is
  // passed on by the reader unchanged.
  virtual Status read_at(std::uint64_t pos, std::size_t n, char* out) = 0;
};

// A member as the reader finds it: its name and where its data lies.
struct ZipMemberRef {
  std::string name;
  std::uint64_t data_pos = 0;
  std::uint64_t size = 0;
};

// The members of the archive in central directory order. Names are decoded
// as UTF-8, each ill-formed sequence replaced by U+FFFD; CRCs are not
// checked. Every member lies inside the archive, and their sizes add up to
// no more than the archive's size (well-formed archives never share bytes
// between members).
Result<std::vector<ZipMemberRef>> read_zip_directory(ZipSource& source);

// read_zip_directory over `data`, each member's data pointing into it.
Result<std::vector<ZipMember>> read_zip_members(std::string_view data);

// As read_zip_members, each member with its own copy of its data.
Result<std::vector<ZipEntry>> read_zip(std::string_view data);

}  // namespace nibrel

// The program's own store-only ZIP reader and writer. Archives are built and
// read whole in memory; neither side touches the file system.
//
// Written archives hold stored members only, on a single disk, with no
// archive comment, extra fields, file comments, data descriptors, ZIP64
// records or encryption. The reader accepts archives whose members are all
// stored and skips comments and extra fields. Integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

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

// The writer's refusals of what the format cannot hold.
inline constexpr const char* kZipTooManyEntries = "条目过多：zip 最多容纳 65535 个条目";
inline constexpr const char* kZipNameTooLong = "条目名超过 65535 字节：";
inline constexpr const char* kZipEntryTooLarge = "条目过大（须小于 4 GiB）：";
inline constexpr const char* kZipTooLarge = "zip 过大（须小于 4 GiB）";

// Builds an archive member by member into one buffer. Once an add has
// failed, the writer must not be used further.
class ZipWriter {
 public:
  // Room for an archive of about `bytes` bytes (a hint).
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

  // Appends a member with a copy of `data`. Refuses, before copying, what
  // the format cannot hold.
  Status add(std::string_view name, std::string_view data);

  // Appends a member whose data `fill` appends to the buffer it is given
  // (the archive itself, so nothing is copied twice). A failure of `fill`
  // is passed on.
  Status add_from(std::string_view name, const std::function<Status(std::string&)>& fill);

  // The complete archive: members, central directory, end record.
  std::string finish() &&;

 private:
  Status check_room(std::string_view name) const;
  Status begin(std::string_view name);
  Status end(std::string_view name, std::size_t header_pos);

  std::string out_;
  std::string central_;
  std::size_t count_ = 0;
};

// The archive of `entries`, in list order.
Result<std::string> write_zip(const std::vector<ZipEntry>& entries);

// The members of the archive `data` in central directory order, their data
// pointing into `data`. Names are decoded as UTF-8, each ill-formed sequence
// replaced by U+FFFD. CRCs are not checked.
Result<std::vector<ZipMember>> read_zip_members(std::string_view data);

// As read_zip_members, each member with its own copy of its data.
Result<std::vector<ZipEntry>> read_zip(std::string_view data);

}  // namespace nibrel

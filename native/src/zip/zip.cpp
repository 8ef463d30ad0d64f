#include "zip/zip.h"

#include <algorithm>
#include <cstring>

#include "util/text_util.h"
#include "zip/crc32.h"

namespace nibrel {
namespace {

constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::uint16_t kVersion = 20;
// "Version made by": the host in the high byte, Unix (3), so that readers
// take the external attributes as Unix modes and, with the flag below, the
// names as UTF-8 rather than as a DOS code page.
constexpr std::uint16_t kMadeBy = (3 << 8) | kVersion;
// External attributes: the Unix mode in the high half, rw-r--r-- files and
// rwxr-xr-x folders (the DOS folder bit too, for readers that look there).
constexpr std::uint32_t kFileAttributes = 0100644u << 16;
constexpr std::uint32_t kFolderAttributes = (040755u << 16) | 0x10;
// The ZIP64 end of central directory locator, 20 bytes before the end record.
constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;
constexpr std::size_t kZip64LocatorSize = 20;
// General purpose flag bit 11: the name is UTF-8.
constexpr std::uint16_t kUtf8Flag = 0x0800;

void put16(char* p, std::uint16_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>(v >> 8);
}
void put32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t name_flags(std::string_view name) {
  for (char ch : name)
    if (static_cast<unsigned char>(ch) >= 0x80) return kUtf8Flag;
  return 0;
}

}  // namespace

// --- writing -------------------------------------------------------------------

Status ZipDirectory::check(std::string_view name, std::uint64_t size) const {
  if (count_ >= kZipMaxEntries) return err(kZipTooManyEntries);
  if (name.size() > kZipMaxNameBytes) return err(kZipNameTooLong + std::string(name));
  if (size > kZipMaxSize) return err(kZipEntryTooLarge + std::string(name));
  const std::uint64_t total =
      offset_ + kLocalSize + name.size() + size + central_.size() + kCentralSize + name.size() + kEndSize;
  if (total > kZipMaxSize) return err(kZipTooLarge);
  return ok();
}

Result<std::string> ZipDirectory::add(std::string_view name, std::uint32_t crc, std::uint64_t size) {
  if (Status s = check(name, size); !s) return Error{s.error()};
  const auto name_len = static_cast<std::uint16_t>(name.size());
  const auto size32 = static_cast<std::uint32_t>(size);

  std::string local(kLocalSize, '\0');
  char* h = local.data();
  put32(h, kLocalSig);
  put16(h + 4, kVersion);
  put16(h + 6, name_flags(name));
  // method 0 (stored), time and date 0
  put32(h + 14, crc);
  put32(h + 18, size32);
  put32(h + 22, size32);
  put16(h + 26, name_len);
  // extra field length 0
  local.append(name);

  char c[kCentralSize] = {};
  put32(c, kCentralSig);
  put16(c + 4, kMadeBy);
  put16(c + 6, kVersion);
  put16(c + 8, name_flags(name));
  put32(c + 16, crc);
  put32(c + 20, size32);
  put32(c + 24, size32);
  put16(c + 28, name_len);
  // extra, comment, disk, internal attributes 0
  put32(c + 38, !name.empty() && name.back() == '/' ? kFolderAttributes : kFileAttributes);
  put32(c + 42, static_cast<std::uint32_t>(offset_));
  central_.append(c, kCentralSize);
  central_.append(name);

  offset_ += local.size() + size;
  ++count_;
  return local;
}

std::string ZipDirectory::finish() const {
  std::string out = central_;
  char e[kEndSize] = {};
  put32(e, kEndSig);
  put16(e + 8, static_cast<std::uint16_t>(count_));
  put16(e + 10, static_cast<std::uint16_t>(count_));
  put32(e + 12, static_cast<std::uint32_t>(central_.size()));
  put32(e + 16, static_cast<std::uint32_t>(offset_));
  out.append(e, kEndSize);
  return out;
}

Status ZipWriter::add(std::string_view name, std::string_view data) {
  if (Status s = dir_.check(name, data.size()); !s) return s;
  auto header = dir_.add(name, crc32(data), data.size());
  if (!header) return Error{header.error()};
  out_.append(*header);
  out_.append(data);
  return ok();
}

std::string ZipWriter::finish() && {
  out_.append(dir_.finish());
  return std::move(out_);
}

Result<std::string> write_zip(const std::vector<ZipEntry>& entries) {
  if (entries.size() > kZipMaxEntries) return err(kZipTooManyEntries);
  std::uint64_t total = kEndSize;
  for (const auto& e : entries) total += kLocalSize + kCentralSize + 2 * e.name.size() + e.data.size();
  ZipWriter w;
  if (total <= kZipMaxSize) w.reserve(total);
  for (const auto& e : entries)
    if (auto s = w.add(e.name, e.data); !s) return err(s.error());
  return std::move(w).finish();
}

// --- reading -------------------------------------------------------------------

namespace {

// Reads the archive's structure through a window, so that walking the
// central directory of a file costs few reads.
class StructureReader {
 public:
  explicit StructureReader(ZipSource& source) : source_(source) {}

  // The `len` bytes at `pos`; the caller has checked pos + len <= size.
  Result<const unsigned char*> at(std::uint64_t pos, std::size_t len) {
    if (pos < window_pos_ || pos + len > window_pos_ + window_.size()) {
      const std::uint64_t left = source_.size() - pos;
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(std::max(len, kWindow), left));
      window_.resize(want);
      window_pos_ = pos;
      if (Status s = source_.read_at(pos, want, window_.data()); !s) {
        window_.clear();
        return Error{s.error()};
      }
    }
    return reinterpret_cast<const unsigned char*>(window_.data()) + (pos - window_pos_);
  }

 private:
  static constexpr std::size_t kWindow = 64 * 1024;
  ZipSource& source_;
  std::string window_;
  std::uint64_t window_pos_ = 0;
};

class MemorySource : public ZipSource {
 public:
  explicit MemorySource(std::string_view data) : data_(data) {}
  std::uint64_t size() const override { return data_.size(); }
  Status read_at(std::uint64_t pos, std::size_t n, char* out) override {
    std::memcpy(out, data_.data() + pos, n);
    return ok();
  }

 private:
  std::string_view data_;
};

}  // namespace

Result<std::vector<ZipMemberRef>> read_zip_directory(ZipSource& source) {
  const std::uint64_t n = source.size();
  if (n < kEndSize) return err(kZipTooShort);
  StructureReader in(source);

  // The end record nearest to the end of the data, within the search window.
  const std::uint64_t lowest = n > EOCD_SEARCH_WINDOW ? n - EOCD_SEARCH_WINDOW : 0;
  auto tail = in.at(lowest, static_cast<std::size_t>(n - lowest));
  if (!tail) return Error{tail.error()};
  std::uint64_t end = n - kEndSize;
  for (;; --end) {
    if (get32(*tail + (end - lowest)) == kEndSig) break;
    if (end == lowest) return err(kZipNoEocd);
  }
  const unsigned char* eocd = *tail + (end - lowest);
  const std::uint16_t count = get16(eocd + 10);
  std::uint64_t u = get32(eocd + 16);
  // A ZIP64 archive (more members than the end record can count, or sizes of
  // 4 GiB) keeps its true figures elsewhere, with the end record's fields
  // at their largest; read as it stands, it would give only some of its
  // members.
  const bool saturated = count == 0xFFFF || get32(eocd + 12) == 0xFFFF'FFFF || u == 0xFFFF'FFFF;
  if (saturated && end >= lowest + kZip64LocatorSize &&
      get32(*tail + (end - lowest - kZip64LocatorSize)) == kZip64LocatorSig)
    return err(kZipTooManyToRead);

  // A further central header right after the counted ones: the count was
  // cut to 16 bits by a writer that knows no ZIP64.
  auto more_than_counted = [&](std::uint64_t at) -> Status {
    if (at + 4 > n) return ok();
    auto next = in.at(at, 4);
    if (!next) return Error{next.error()};
    return get32(*next) == kCentralSig ? err(kZipTooManyToRead) : ok();
  };
  std::vector<ZipMemberRef> members;
  if (count == 0) {
    if (Status s = more_than_counted(u); !s) return Error{s.error()};
    return members;
  }
  // Every central header takes 46 bytes of the archive, so the count cannot
  // make the list larger than the archive supports.
  members.reserve(std::min<std::uint64_t>(count, n / kCentralSize));
  // Members sharing bytes could otherwise multiply a small archive many
  // times over.
  std::uint64_t data_total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (u + kCentralSize > n) return err(kZipBadCentralDir);
    auto header = in.at(u, kCentralSize);
    if (!header) return Error{header.error()};
    const unsigned char* c = *header;
    if (get32(c) != kCentralSig) return err(kZipBadCentralDir);
    const std::uint16_t method = get16(c + 10);
    const std::uint64_t size = get32(c + 20);
    const std::uint64_t name_len = get16(c + 28);
    const std::uint64_t extra_len = get16(c + 30);
    const std::uint64_t comment_len = get16(c + 32);
    const std::uint64_t local = get32(c + 42);
    if (u + kCentralSize + name_len > n) return err(kZipBadCentralDir);
    auto name_bytes = in.at(u + kCentralSize, static_cast<std::size_t>(name_len));
    if (!name_bytes) return Error{name_bytes.error()};
    std::string name = lossy_utf8(std::string_view(reinterpret_cast<const char*>(*name_bytes), name_len));
    if (method != 0) return err(kZipNotStored + name);
    if (local + kLocalSize > n) return err(kZipOutOfBounds + name);
    // The local header's name and extra field lengths; nothing else of it.
    unsigned char lengths[4];
    if (Status s = source.read_at(local + 26, 4, reinterpret_cast<char*>(lengths)); !s)
      return Error{s.error()};
    const std::uint64_t start = local + kLocalSize + get16(lengths) + get16(lengths + 2);
    data_total += size;
    if (start + size > n || data_total > n) return err(kZipOutOfBounds + name);
    members.push_back(ZipMemberRef{std::move(name), start, size});
    u += kCentralSize + name_len + extra_len + comment_len;
  }
  if (Status s = more_than_counted(u); !s) return Error{s.error()};
  return members;
}

Result<std::vector<ZipMember>> read_zip_members(std::string_view data) {
  MemorySource source(data);
  auto refs = read_zip_directory(source);
  if (!refs) return Error{refs.error()};
  std::vector<ZipMember> members;
  members.reserve(refs->size());
  for (auto& r : *refs) members.push_back(ZipMember{std::move(r.name), data.substr(r.data_pos, r.size)});
  return members;
}

Result<std::vector<ZipEntry>> read_zip(std::string_view data) {
  auto members = read_zip_members(data);
  if (!members) return Error{members.error()};
  std::vector<ZipEntry> entries;
  entries.reserve(members->size());
  for (auto& m : *members) entries.push_back(ZipEntry{std::move(m.name), std::string(m.data)});
  return entries;
}

}  // namespace nibrel

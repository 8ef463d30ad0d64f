#include "zip/zip.h"

#include <algorithm>
#include <cstring>

#include "lib/text_util.h"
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

bool has_non_ascii(std::string_view s) {
  for (char ch : s)
    if (static_cast<unsigned char>(ch) >= 0x80) return true;
  return false;
}

// Size of the finished archive if the members so far, one more central
// header for a name of `name_len` bytes and the end record were all there is.
std::uint64_t projected_size(std::uint64_t out, std::uint64_t central, std::uint64_t name_len) {
  return out + central + kCentralSize + name_len + kEndSize;
}

}  // namespace

Status ZipWriter::check_room(std::string_view name) const {
  if (count_ >= kZipMaxEntries) return err(kZipTooManyEntries);
  if (name.size() > kZipMaxNameBytes) return err(kZipNameTooLong + std::string(name));
  return ok();
}

Status ZipWriter::begin(std::string_view name) {
  if (auto s = check_room(name); !s) return s;
  char h[kLocalSize] = {};
  put32(h, kLocalSig);
  put16(h + 4, kVersion);
  put16(h + 6, has_non_ascii(name) ? kUtf8Flag : 0);
  // method, time, date 0; CRC and sizes are filled in by end().
  put16(h + 26, static_cast<std::uint16_t>(name.size()));
  out_.append(h, kLocalSize);
  out_.append(name);
  return ok();
}

Status ZipWriter::end(std::string_view name, std::size_t header_pos) {
  const std::size_t data_pos = header_pos + kLocalSize + name.size();
  const std::uint64_t size = out_.size() - data_pos;
  if (size > kZipMaxSize) return err(kZipEntryTooLarge + std::string(name));
  if (projected_size(out_.size(), central_.size(), name.size()) > kZipMaxSize) return err(kZipTooLarge);
  const std::uint32_t crc = crc32_update(0, out_.data() + data_pos, size);
  char* h = out_.data() + header_pos;
  put32(h + 14, crc);
  put32(h + 18, static_cast<std::uint32_t>(size));
  put32(h + 22, static_cast<std::uint32_t>(size));

  char c[kCentralSize] = {};
  put32(c, kCentralSig);
  put16(c + 4, kVersion);
  put16(c + 6, kVersion);
  put16(c + 8, has_non_ascii(name) ? kUtf8Flag : 0);
  put32(c + 16, crc);
  put32(c + 20, static_cast<std::uint32_t>(size));
  put32(c + 24, static_cast<std::uint32_t>(size));
  put16(c + 28, static_cast<std::uint16_t>(name.size()));
  put32(c + 42, static_cast<std::uint32_t>(header_pos));
  central_.append(c, kCentralSize);
  central_.append(name);
  ++count_;
  return ok();
}

Status ZipWriter::add(std::string_view name, std::string_view data) {
  // Refuse before copying anything the format cannot hold.
  if (auto s = check_room(name); !s) return s;
  if (data.size() > kZipMaxSize) return err(kZipEntryTooLarge + std::string(name));
  const std::uint64_t local = kLocalSize + name.size() + data.size();
  if (projected_size(out_.size() + local, central_.size(), name.size()) > kZipMaxSize)
    return err(kZipTooLarge);
  return add_from(name, [data](std::string& out) {
    out.append(data);
    return ok();
  });
}

Status ZipWriter::add_from(std::string_view name, const std::function<Status(std::string&)>& fill) {
  const std::size_t header_pos = out_.size();
  if (auto s = begin(name); !s) return s;
  if (auto s = fill(out_); !s) return s;
  return end(name, header_pos);
}

std::string ZipWriter::finish() && {
  char e[kEndSize] = {};
  put32(e, kEndSig);
  put16(e + 8, static_cast<std::uint16_t>(count_));
  put16(e + 10, static_cast<std::uint16_t>(count_));
  put32(e + 12, static_cast<std::uint32_t>(central_.size()));
  put32(e + 16, static_cast<std::uint32_t>(out_.size()));
  out_.append(central_);
  out_.append(e, kEndSize);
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

Result<std::vector<ZipMember>> read_zip_members(std::string_view data) {
  const auto* b = reinterpret_cast<const unsigned char*>(data.data());
  const std::uint64_t n = data.size();
  if (n < kEndSize) return err(kZipTooShort);

  // The end record nearest to the end of the data, within the search window.
  const std::uint64_t lowest = n > EOCD_SEARCH_WINDOW ? n - EOCD_SEARCH_WINDOW : 0;
  std::uint64_t end = n - kEndSize;
  for (;; --end) {
    if (get32(b + end) == kEndSig) break;
    if (end == lowest) return err(kZipNoEocd);
  }
  const std::uint16_t count = get16(b + end + 10);
  std::uint64_t u = get32(b + end + 16);

  std::vector<ZipMember> members;
  if (count == 0) return members;
  // Every central header takes 46 bytes of the data, so the count cannot
  // make the list larger than the data supports.
  members.reserve(std::min<std::uint64_t>(count, n / kCentralSize));
  // The members' data may not add up to more than the archive holds: in a
  // well-formed archive each member's bytes are its own, and overlapping
  // members could otherwise multiply a small archive many times over.
  std::uint64_t data_total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (u + kCentralSize > n || get32(b + u) != kCentralSig) return err(kZipBadCentralDir);
    const std::uint16_t method = get16(b + u + 10);
    const std::uint64_t size = get32(b + u + 20);
    const std::uint64_t name_len = get16(b + u + 28);
    const std::uint64_t extra_len = get16(b + u + 30);
    const std::uint64_t comment_len = get16(b + u + 32);
    const std::uint64_t local = get32(b + u + 42);
    if (u + kCentralSize + name_len > n) return err(kZipBadCentralDir);
    std::string name = lossy_utf8(data.substr(u + kCentralSize, name_len));
    if (method != 0) return err(kZipNotStored + name);
    if (local + kLocalSize > n) return err(kZipOutOfBounds + name);
    const std::uint64_t start = local + kLocalSize + get16(b + local + 26) + get16(b + local + 28);
    data_total += size;
    if (start + size > n || data_total > n) return err(kZipOutOfBounds + name);
    members.push_back(ZipMember{std::move(name), data.substr(start, size)});
    u += kCentralSize + name_len + extra_len + comment_len;
  }
  return members;
}

Result<std::vector<ZipEntry>> read_zip(std::string_view data) {
  auto members = read_zip_members(data);
  if (!members) return err(members.error());
  std::vector<ZipEntry> entries;
  entries.reserve(members->size());
  for (auto& m : *members) entries.push_back(ZipEntry{std::move(m.name), std::string(m.data)});
  return entries;
}

}  // namespace nibrel

// The store-only ZIP codec: exact bytes, round trips, interchange with the
// standard tools, and every reader failure.
#include "zip/zip.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "files.h"
#include "services/textpack.h"
#include "test_app.h"
#include "zip/crc32.h"

namespace nibrel {
namespace {

namespace fs = std::filesystem;

std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

void put16(std::string& z, std::size_t at, std::uint16_t v) {
  z[at] = static_cast<char>(v & 0xFF);
  z[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& z, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) z[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
std::uint16_t get16(const std::string& z, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(z[at]) |
                                    (static_cast<unsigned char>(z[at + 1]) << 8));
}

std::string zip_of(const std::vector<ZipEntry>& entries) {
  auto z = write_zip(entries);
  EXPECT_TRUE(z.ok());
  return z.ok() ? *z : std::string();
}

std::string read_error(const std::string& bytes) {
  auto r = read_zip(bytes);
  return r.ok() ? "(read " + std::to_string(r->size()) + " members)" : r.error();
}

struct ToolRun {
  int status;
  std::string out;
};
ToolRun run(const std::string& cmd) {
  ToolRun r{-1, {}};
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  r.status = pclose(p);
  return r;
}
bool have(const char* tool) { return run(std::string("command -v ") + tool).status == 0; }

void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  test::put(p, bytes);
}
// --- CRC-32 ---------------------------------------------------------------

TEST(Crc32, CheckValueAndEmpty) {
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc32(""), 0u);
  EXPECT_EQ(crc32(std::string(1, '\0')), 0xD202EF8Du);
}

// zlib's crc32, loaded at run time, is the oracle for every length around the
// block sizes of the fast path, every alignment, and split updates.
TEST(Crc32, MatchesZlibAtEveryLengthAndAlignment) {
  void* z = dlopen("libz.so.1", RTLD_NOW);
  if (!z) GTEST_SKIP() << "libz.so.1 not found";
  using ZCrc = unsigned long (*)(unsigned long, const unsigned char*, unsigned int);
  auto zcrc = reinterpret_cast<ZCrc>(dlsym(z, "crc32"));
  ASSERT_NE(zcrc, nullptr);
  std::mt19937 rng(7);
  std::string buf(4096 + 64, '\0');
  for (auto& c : buf) c = static_cast<char>(rng());
  for (std::size_t off = 0; off < 8; ++off) {
    for (std::size_t len = 0; len <= 300; ++len) {
      const auto* p = reinterpret_cast<const unsigned char*>(buf.data() + off);
      ASSERT_EQ(crc32_update(0, p, len), zcrc(0, p, static_cast<unsigned>(len))) << off << " " << len;
    }
  }
  const auto* p = reinterpret_cast<const unsigned char*>(buf.data());
  const auto whole = zcrc(0, p, 4096);
  for (std::size_t cut : {0, 1, 39, 40, 41, 80, 1000, 4095, 4096})
    EXPECT_EQ(crc32_update(crc32_update(0, p, cut), p + cut, 4096 - cut), whole) << cut;
  dlclose(z);
}

// --- writer ---------------------------------------------------------------

TEST(ZipWriter, GoldenBytes) {
  EXPECT_EQ(zip_of({}), from_hex("504b0506000000000000000000000000000000000000"));
  const std::string one = zip_of({{"a", "xyz"}});
  EXPECT_EQ(one.size(), 103u);
  EXPECT_EQ(one, from_hex("504b03041400000000000000000067ba8eeb0300000003000000010000006178797a"
                          "504b010214031400000000000000000067ba8eeb0300000003000000010000000000000000"
                          "000000a4810000000061"
                          "504b050600000000010001002f000000220000000000"));
}

TEST(ZipWriter, NonAsciiNamesCarryTheUtf8Flag) {
  const std::string z = zip_of({{"a.txt", "1"}, {"图片/猫.png", "2"}});
  const std::size_t second_local = 30 + 5 + 1;
  const std::size_t central = second_local + 30 + std::string("图片/猫.png").size() + 1;
  EXPECT_EQ(get16(z, 6), 0);                          // first local header
  EXPECT_EQ(get16(z, second_local + 6), 0x0800);      // second local header
  EXPECT_EQ(get16(z, central + 8), 0);                // first central header
  EXPECT_EQ(get16(z, central + 46 + 5 + 8), 0x0800);  // second central header
}

TEST(ZipWriter, RefusesWhatTheFormatCannotHold) {
  {
    std::vector<ZipEntry> many(65'535, ZipEntry{"n", ""});
    auto z = write_zip(many);
    ASSERT_TRUE(z.ok());
    EXPECT_EQ(read_zip(*z)->size(), 65'535u);
    many.push_back({"n", ""});
    EXPECT_EQ(write_zip(many).error(), "条目过多：zip 最多容纳 65535 个条目");
    ZipWriter w;
    for (int i = 0; i < 65'535; ++i) ASSERT_TRUE(w.add("n", "").ok());
    EXPECT_EQ(w.add("n", "").error(), "条目过多：zip 最多容纳 65535 个条目");
  }
  {
    ZipWriter w;
    EXPECT_TRUE(w.add(std::string(65'535, 'x'), "").ok());
    EXPECT_EQ(w.add(std::string(65'536, 'y'), "").error(),
              "条目名超过 65535 字节：" + std::string(65'536, 'y'));
  }
  // Sizes of 4 GiB are refused before a byte is copied: the views below point
  // at reserved but untouched memory.
  const std::size_t four_gib = std::size_t{1} << 32;
  void* big = mmap(nullptr, four_gib, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(big, MAP_FAILED);
  {
    ZipWriter w;
    EXPECT_EQ(w.add("大.bin", std::string_view(static_cast<const char*>(big), four_gib)).error(),
              "条目过大（须小于 4 GiB）：大.bin");
    // Just below 4 GiB of data, but with its headers the archive reaches 4 GiB.
    EXPECT_EQ(w.add("b", std::string_view(static_cast<const char*>(big), four_gib - 100)).error(),
              "zip 过大（须小于 4 GiB）");
  }
  munmap(big, four_gib);
}

// --- round trips ------------------------------------------------------------

TEST(ZipRoundTrip, NamesDataAndOrderSurvive) {
  std::string binary(70'000, '\0');
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 31);
  const std::vector<ZipEntry> entries = {
      {"笔记.textbundle/text.markdown", "# 标题\n正文"},
      {"笔记.textbundle/assets/空.png", ""},
      {"dup", "first"},
      {"dup", "second"},
      {"bin", binary},
      {"", "unnamed"},
  };
  const std::string z = zip_of(entries);
  auto back = read_zip(z);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, entries);
  // The empty member's local header carries CRC-32 0.
  const std::size_t empty_local = 30 + entries[0].name.size() + entries[0].data.size();
  EXPECT_EQ(z.substr(empty_local + 14, 4), std::string(4, '\0'));
  EXPECT_EQ(read_zip(zip_of({}))->size(), 0u);
}

// Our archives pass `unzip -t` and Python's zipfile, which also shows that the
// Chinese names arrive as Chinese names.
TEST(ZipInterchange, StandardToolsAcceptOurArchives) {
  if (!have("unzip") || !have("python3")) GTEST_SKIP() << "unzip or python3 missing";
  test::TempDir dir;
  const fs::path file = dir.path() / "pack.zip";
  write_file(file, zip_of({{"文档.textbundle/text.markdown", "正文"},
                           {"文档.textbundle/assets/图.png", std::string(5000, '\x89')},
                           {"empty", ""}}));
  ToolRun t = run("unzip -t '" + file.string() + "'");
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_NE(t.out.find("No errors detected"), std::string::npos) << t.out;
  ToolRun py =
      run("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; "
          "print('|'.join(i.filename+':'+str(i.file_size) for i in z.infolist()))\" '" +
          file.string() + "'");
  EXPECT_EQ(py.status, 0) << py.out;
  EXPECT_EQ(py.out, "文档.textbundle/text.markdown:6|文档.textbundle/assets/图.png:5000|empty:0\n");
}

// Debian's unzip takes the names as UTF-8 only from an archive made on Unix
// (as the flag alone is not enough for it), and gives the files the modes
// the archive carries.
TEST(ZipInterchange, UnzipKeepsChineseNamesAndGivesReadableFiles) {
  if (!have("unzip")) GTEST_SKIP() << "unzip missing";
  test::TempDir dir;
  const fs::path file = dir.path() / "pack.zip";
  write_file(file, zip_of({{"未命名.textbundle/", ""},
                           {"未命名.textbundle/text.markdown", "正文"},
                           {"未命名.textbundle/assets/图.png", "png"}}));
  ToolRun names = run("LC_ALL=C.UTF-8 unzip -Z1 '" + file.string() + "'");
  EXPECT_EQ(names.status, 0) << names.out;
  EXPECT_EQ(names.out,
            "未命名.textbundle/\n未命名.textbundle/text.markdown\n未命名.textbundle/assets/图.png\n");
  ToolRun info = run("LC_ALL=C.UTF-8 zipinfo '" + file.string() + "'");
  EXPECT_NE(info.out.find("drwxr-xr-x  2.0 unx        0 b- stor"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("-rw-r--r--  2.0 unx        6 b- stor"), std::string::npos) << info.out;
  const fs::path out = dir.path() / "out";
  ToolRun x = run("cd '" + dir.path().string() + "' && umask 000 && LC_ALL=C.UTF-8 unzip -q pack.zip -d out");
  ASSERT_EQ(x.status, 0) << x.out;
  EXPECT_EQ(test::slurp(out / "未命名.textbundle/text.markdown"), "正文");
  EXPECT_EQ(test::slurp(out / "未命名.textbundle/assets/图.png"), "png");
  EXPECT_EQ(fs::status(out / "未命名.textbundle/text.markdown").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(fs::status(out / "未命名.textbundle").permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                fs::perms::others_exec);
}

// Archives made by `zip -0` (extra fields, folder entries, a comment, and a
// streamed one whose sizes live in data descriptors) read back.
TEST(ZipInterchange, ReadsArchivesOfZip) {
  if (!have("zip")) GTEST_SKIP() << "zip missing";
  test::TempDir dir;
  const fs::path src = dir.path() / "src";
  write_file(src / "doc.textbundle/text.markdown", "# 你好\n");
  write_file(src / "doc.textbundle/assets/a.bin", std::string(10'000, 'a'));
  write_file(src / "doc.textbundle/info.json", "{}");
  const std::string cd = "cd '" + src.string() + "' && ";
  ASSERT_EQ(run(cd + "zip -0 -q -r ../plain.zip doc.textbundle").status, 0);
  ASSERT_EQ(run(cd + "echo 'a comment' | zip -0 -q -z ../plain.zip").status, 0);
  ASSERT_EQ(run(cd + "zip -0 -q -r - doc.textbundle > ../streamed.zip").status, 0);
  for (const char* name : {"plain.zip", "streamed.zip"}) {
    auto entries = read_zip(test::slurp(dir.path() / name));
    ASSERT_TRUE(entries.ok()) << name << ": " << entries.error();
    std::map<std::string, std::string> got;
    for (auto& e : *entries) got[e.name] = e.data;
    EXPECT_EQ(got["doc.textbundle/"], "") << name;
    EXPECT_EQ(got["doc.textbundle/text.markdown"], "# 你好\n") << name;
    EXPECT_EQ(got["doc.textbundle/assets/a.bin"], std::string(10'000, 'a')) << name;
    EXPECT_EQ(got["doc.textbundle/info.json"], "{}") << name;
  }
}

// --- reader failures and edge cases -----------------------------------------

TEST(ZipReader, EndRecordSearch) {
  EXPECT_EQ(read_error(std::string(21, '\0')), "不是有效的 zip");
  EXPECT_EQ(read_error(std::string(22, '\0')), "找不到 EOCD（zip 损坏）");
  const std::string one = zip_of({{"a", "xyz"}});
  // The longest comment the end record can announce.
  std::string commented = one;
  put16(commented, commented.size() - 2, 65'535);
  commented += std::string(65'535, 'c');
  EXPECT_EQ(read_error(commented), "(read 1 members)");
  // One byte more and the record lies outside the search window.
  EXPECT_EQ(read_error(commented + "c"), "找不到 EOCD（zip 损坏）");
  // An end record's signature inside the comment is the one taken: here it
  // announces no members.
  std::string decoy = one + zip_of({});
  put16(decoy, one.size() - 2, 22);
  EXPECT_EQ(read_error(decoy), "(read 0 members)");
}

TEST(ZipReader, CentralDirectoryFailures) {
  const std::string one = zip_of({{"a", "xyz"}});
  const std::size_t eocd = one.size() - 22;
  const std::size_t cd = 34;
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"count 0, position beyond the data",
       [&](std::string& z) {
         put16(z, eocd + 10, 0);
         put32(z, eocd + 16, 0xFFFFFFF0);
       },
       "(read 0 members)"},
      {"count 1, position beyond the data", [&](std::string& z) { put32(z, eocd + 16, 0xFFFFFFF0); },
       "central directory 损坏"},
      {"header runs past the end",
       [&](std::string& z) { put32(z, eocd + 16, static_cast<std::uint32_t>(z.size() - 45)); },
       "central directory 损坏"},
      {"wrong signature", [&](std::string& z) { z[cd] = 'Q'; }, "central directory 损坏"},
      {"name runs past the end", [&](std::string& z) { put16(z, cd + 28, 100); }, "central directory 损坏"},
      {"fewer headers than announced", [&](std::string& z) { put16(z, eocd + 10, 2); },
       "central directory 损坏"},
      {"deflated", [&](std::string& z) { put16(z, cd + 10, 8); }, "不支持的压缩方式（仅 store）：a"},
      {"local header within 30 bytes of the end",
       [&](std::string& z) { put32(z, cd + 42, static_cast<std::uint32_t>(z.size() - 29)); },
       "条目数据越界：a"},
      {"local header far beyond", [&](std::string& z) { put32(z, cd + 42, 0xFFFFFFFF); }, "条目数据越界：a"},
      {"data runs past the end", [&](std::string& z) { put32(z, cd + 20, 0xFFFFFFFF); }, "条目数据越界：a"},
      {"local name length runs past the end", [&](std::string& z) { put16(z, 26, 0xFFFF); },
       "条目数据越界：a"},
      {"invalid UTF-8 name is quoted decoded",
       [&](std::string& z) {
         z[cd + 46] = '\xff';
         put16(z, cd + 10, 8);
       },
       "不支持的压缩方式（仅 store）：\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    std::string z = one;
    c.damage(z);
    EXPECT_EQ(read_error(z), c.text) << c.what;
  }
}

TEST(ZipReader, FirstDeflatedMemberInCentralOrderIsNamed) {
  std::string z = zip_of({{"ok", "1"}, {"second", "2"}, {"third", "3"}});
  const std::size_t cd = 3 * 30 + 2 + 6 + 5 + 3;
  const std::size_t second = cd + 46 + 2, third = second + 46 + 6;
  put16(z, third + 10, 8);
  put16(z, second + 10, 12);
  EXPECT_EQ(read_error(z), "不支持的压缩方式（仅 store）：second");
}

// Only the central header's size counts: a local header with other sizes,
// another signature, flag bit 3 or a wrong CRC does not matter; data ending
// exactly at the end of the buffer is read.
TEST(ZipReader, LocalHeaderIsNotTrusted) {
  std::string z = zip_of({{"a", "xyz"}});
  put32(z, 0, 0xDEADBEEF);
  put16(z, 6, 0x0008);
  put32(z, 14, 1);
  put32(z, 18, 999);
  put32(z, 22, 999);
  auto r = read_zip(z);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)[0].data, "xyz");

  // The data may end exactly at the end of the buffer, not one byte beyond.
  std::string whole = zip_of({{"a", "xyz"}});
  put32(whole, 34 + 20, static_cast<std::uint32_t>(whole.size() - 31));
  auto t = read_zip(whole);
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ((*t)[0].data, whole.substr(31));
  put32(whole, 34 + 20, static_cast<std::uint32_t>(whole.size() - 30));
  EXPECT_EQ(read_error(whole), "条目数据越界：a");
}

// More members than the end record can count: refused whole, before
// anything is unpacked, whether the archive says so in ZIP64 records (as
// Python's zipfile writes it) or its count was simply cut to 16 bits.
TEST(ZipReader, RefusesArchivesItCannotReadWhole) {
  if (!have("python3")) GTEST_SKIP() << "python3 missing";
  test::TempDir dir;
  const fs::path big = dir.path() / "many.textpack";
  ToolRun py =
      run("python3 -c \"import zipfile,sys\n"
          "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
          "  for i in range(70000): z.writestr('b.textbundle/%d' % i, '')\" '" +
          big.string() + "'");
  ASSERT_EQ(py.status, 0) << py.out;
  const std::string zip64 = test::slurp(big);
  EXPECT_EQ(read_error(zip64), "不支持 ZIP64 格式（条目超过 65535 个或大于 4 GiB）");
  const fs::path out = dir.path() / "out";
  Status s = bodies::unzip_textpack(big.string(), out.string());
  EXPECT_EQ(s.ok() ? "ok" : s.error(), "不支持 ZIP64 格式（条目超过 65535 个或大于 4 GiB）");
  EXPECT_FALSE(fs::exists(out));

  std::string cut = zip_of({{"a", "1"}, {"b", "2"}, {"c", "3"}});
  for (std::uint16_t count : {1, 0}) {
    put16(cut, cut.size() - 22 + 8, count);
    put16(cut, cut.size() - 22 + 10, count);
    EXPECT_EQ(read_error(cut), "不支持 ZIP64 格式（条目超过 65535 个或大于 4 GiB）") << count;
  }
}

// Members that point at the same bytes cannot multiply a small archive:
// their data may not add up to more than the archive's size.
TEST(ZipReader, OverlappingMembersCannotInflateTheArchive) {
  const std::string payload(1000, 'p');
  std::vector<ZipEntry> entries(3, ZipEntry{"m", payload});
  std::string z = zip_of(entries);
  auto plain = read_zip(z);
  ASSERT_TRUE(plain.ok());
  // Point every central header at the first member.
  std::size_t cd = 3 * (30 + 1 + 1000);
  std::string overlapped = z;
  for (int i = 0; i < 3; ++i) put32(overlapped, cd + i * 47 + 42, 0);
  // 3,000 bytes of data in a 3,256-byte archive still fit...
  EXPECT_EQ(read_error(overlapped), "(read 3 members)");
  // ...but members whose data add up to more than the archive do not.
  std::vector<ZipEntry> five(5, ZipEntry{"m", payload});
  std::string z5 = zip_of(five);
  cd = 5 * (30 + 1 + 1000);
  for (int i = 0; i < 5; ++i) {
    put32(z5, cd + i * 47 + 42, 0);
    put32(z5, cd + i * 47 + 20, 4000);
  }
  EXPECT_EQ(read_error(z5), "条目数据越界：m");
}

}  // namespace
}  // namespace nibrel

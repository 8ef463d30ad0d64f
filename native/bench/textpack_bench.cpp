// nibrel_textpack_bench: the TextPack bodies and the CRC-32 for the scripts
// under bench/.
//   nibrel_textpack_bench pack SRC_DIR OUT_FILE     one write_textpack of every
//                                                   file below SRC_DIR, named
//                                                   "<SRC_DIR's name>/<path>"
//   nibrel_textpack_bench unpack SRC_FILE DEST_DIR  one unzip_textpack
//   nibrel_textpack_bench crc MEGABYTES [RUNS]      CRC-32 throughput, this
//                                                   program's and zlib's
// pack and unpack print the body's own time; the scripts time the whole
// process, as they do for zip and unzip.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "services/textpack.h"
#include "zip/crc32.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int pack(const fs::path& src, const std::string& out) {
  nibrel::bodies::Pairs files;
  const std::string top = src.filename().string();
  // The length of the folder's path plus one for the separator, to cut each path down to its part
  // below the folder. For "/tmp/notes" it is 11, so "/tmp/notes/a/b.md" gives "a/b.md" and the
  // member "notes/a/b.md". This counts on SRC_DIR having no trailing slash.
  const std::size_t skip = src.string().size() + 1;
  // The walk ends before the clock starts, so body_ms leaves out the listing. The pairs hold
  // paths, not contents.
  for (const auto& e : fs::recursive_directory_iterator(src))
    if (e.is_regular_file())
      files.emplace_back(top + "/" + e.path().string().substr(skip), e.path().string());
  const auto t0 = Clock::now();
  auto s = nibrel::bodies::write_textpack(out, files, {});
  const double ms = ms_since(t0);
  if (!s) {
    std::fprintf(stderr, "write_textpack: %s\n", s.error().c_str());
    return 1;
  }
  std::printf("write_textpack members=%zu body_ms=%.1f\n", files.size(), ms);
  return 0;
}

int unpack(const std::string& src, const std::string& dest) {
  const auto t0 = Clock::now();
  auto s = nibrel::bodies::unzip_textpack(src, dest);
  const double ms = ms_since(t0);
  if (!s) {
    std::fprintf(stderr, "unzip_textpack: %s\n", s.error().c_str());
    return 1;
  }
  std::printf("unzip_textpack body_ms=%.1f\n", ms);
  return 0;
}

int crc(std::size_t megabytes, int runs) {
  // A megabyte here is 2^20 bytes, while the throughput below is in units of 10^9 bytes per
  // second.
  std::vector<unsigned char> data(megabytes << 20);
  // A xorshift generator with a fixed start, so each run of the program checks the same bytes. The
  // start must not be zero, because the generator would then give zeros for ever.
  std::uint32_t x = 2463534242u;
  for (auto& b : data) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<unsigned char>(x);
  }
  std::vector<double> ours, theirs;
  std::uint32_t a = 0;
  unsigned long b = 0;
  // Both versions run in each round over the same buffer, so a change in the machine's speed
  // during the test touches both alike.
  for (int r = 0; r < runs; ++r) {
    auto t0 = Clock::now();
    a = nibrel::crc32_update(0, data.data(), data.size());
    ours.push_back(ms_since(t0));
    t0 = Clock::now();
    b = ::crc32(0, data.data(), static_cast<uInt>(data.size()));
    theirs.push_back(ms_since(t0));
  }
  // Throughput is printed only if the two checksums of the last round agree; a fast but wrong
  // result ends with status 1.
  if (a != b) {
    std::fprintf(stderr, "CRC mismatch: %08x vs %08lx\n", a, b);
    return 1;
  }
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  // Bytes and milliseconds to gigabytes per second: 268,435,456 bytes in 50 ms is 0.268 / 0.05,
  // about 5.37. The shortest time therefore gives the best rate.
  auto gbps = [&](double ms) { return static_cast<double>(data.size()) / 1e9 / (ms / 1000.0); };
  std::printf(
      "crc32 bytes=%zu runs=%d ours_median_GBps=%.2f ours_best_GBps=%.2f zlib_median_GBps=%.2f "
      "zlib_best_GBps=%.2f\n",
      data.size(), runs, gbps(ours[ours.size() / 2]), gbps(ours.front()), gbps(theirs[theirs.size() / 2]),
      gbps(theirs.front()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Without arguments the mode is empty, matches no branch and ends at the usage text.
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "pack" && argc == 4) return pack(argv[2], argv[3]);
  if (mode == "unpack" && argc == 4) return unpack(argv[2], argv[3]);
  if (mode == "crc" && (argc == 3 || argc == 4))
    return crc(std::strtoul(argv[2], nullptr, 10), argc == 4 ? std::atoi(argv[3]) : 9);
  std::fprintf(stderr, "usage: %s pack SRC_DIR OUT | unpack SRC DEST | crc MEGABYTES [RUNS]\n", argv[0]);
  return 2;
}

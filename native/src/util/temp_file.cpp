/*
 * Makes temporary files that are removed with their TempFile object, and sweeps up those left by
 * processes that are gone. TempFile::create puts the process id into the name and the sweep reads
 * it back through temp_file_owner. Both rely on the same layout (prefix, id, "-", random
 * characters, suffix), so they must change together.
 */
#include "util/temp_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "util/fd_util.h"
#include "util/fs_util.h"
#include "util/os_error.h"

namespace nibrel {
namespace {

constexpr int kRandomChars = 12;
constexpr int kAttempts = 100;

std::string random_part() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[kRandomChars];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  std::string s;
  // The closing NUL is not counted, which leaves 62 characters, the same set that is_alnum
  // accepts.
  for (unsigned char b : bytes) s.push_back(kAlphabet[b % (sizeof kAlphabet - 1)]);
  return s;
}

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The process id in a name that create() gave with one of our prefixes, or
// 0 for any other name.
pid_t temp_file_owner(std::string_view name) {
  std::string_view rest;
  for (std::string_view prefix : {kExportTempPrefix, kUploadTempPrefix})
    if (name.starts_with(prefix)) rest = name.substr(prefix.size());
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  // With no known prefix, rest is empty and ends here; nine digits at most keep the id within a
  // 32-bit pid_t.
  if (digits == 0 || digits > 9 || rest.size() <= digits || rest[digits] != '-') return 0;
  const pid_t pid = static_cast<pid_t>(std::stol(std::string(rest.substr(0, digits))));
  rest.remove_prefix(digits + 1);
  // Room for the random characters, a "." and one more: a suffix ".pdf" is recognised, while "" or
  // ".tar.gz" gives 0.
  if (rest.size() < kRandomChars + 2) return 0;
  for (int i = 0; i < kRandomChars; ++i)
    if (!is_alnum(rest[static_cast<std::size_t>(i)])) return 0;
  rest.remove_prefix(kRandomChars);
  if (rest.front() != '.') return 0;
  for (char c : rest.substr(1))
    if (!is_alnum(c)) return 0;
  return pid;
}

}  // namespace

void remove_stale_temp_files() { remove_files_of_gone_processes(temp_dir(), temp_file_owner); }

std::string temp_dir() {
  const char* t = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, so create() can call back() on the result.
  return (t && *t) ? std::string(t) : std::string("/tmp");
}

Result<TempFile> TempFile::create(std::string_view prefix, std::string_view suffix, std::string_view data) {
  std::string dir = temp_dir();
  if (dir.back() != '/') dir.push_back('/');
  const std::string stem = dir + std::string(prefix) + std::to_string(::getpid()) + "-";
  for (int attempt = 0;; ++attempt) {
    std::string path = stem + random_part() + std::string(suffix);
    // O_EXCL fails on any existing name, a symbolic link included.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Only a taken name is worth another try; the hundredth collision is returned as the error.
      if (errno == EEXIST && attempt + 1 < kAttempts) continue;
      return os_error(errno);
    }
    TempFile file(std::move(path));
    UniqueFd owned(fd);
    Status s = write_all(fd, data);
    // Closing can report a write failure too, but an earlier error from write_all is kept.
    if (Status closed = owned.close(); s && !closed) s = closed;
    if (!s) return Error{s.error()};  // `file` removes what was begun
    return file;
  }
}

TempFile::~TempFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace nibrel

#include "util/temp_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "util/fd_util.h"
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
  for (unsigned char b : bytes) s.push_back(kAlphabet[b % (sizeof kAlphabet - 1)]);
  return s;
}

}  // namespace

std::string temp_dir() {
  const char* t = std::getenv("TMPDIR");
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
      if (errno == EEXIST && attempt + 1 < kAttempts) continue;
      return os_error(errno);
    }
    TempFile file(std::move(path));
    UniqueFd owned(fd);
    Status s = write_all(fd, data);
    if (Status closed = owned.close(); s && !closed) s = closed;
    if (!s) return Error{s.error()};  // `file` removes what was begun
    return file;
  }
}

TempFile::~TempFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace nibrel

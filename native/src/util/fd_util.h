// A file descriptor owned by one object, and writing all of a buffer to one.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "util/os_error.h"
#include "util/result.h"

namespace nibrel {

// Closes its descriptor on every road out.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes now and reports a failure of the close itself (a late write
  // error) as the system's error text.
  Status close() {
    const int r = ::close(fd_);
    fd_ = -1;
    if (r != 0) return os_error(errno);
    return ok();
  }

 private:
  int fd_;
};

// Writes all of `data`, retrying short and interrupted writes.
inline Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

}  // namespace nibrel

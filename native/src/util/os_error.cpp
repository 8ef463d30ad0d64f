#include "util/os_error.h"

#include <cstring>

namespace nibrel {

namespace {

// GNU strerror_r returns the message (possibly in its own storage); the XSI
// form fills the buffer and returns an int. Both are handled here.
[[maybe_unused]] const char* message_of(int ret, const char* buf) { return ret == 0 ? buf : nullptr; }
[[maybe_unused]] const char* message_of(const char* ret, const char*) { return ret; }

}  // namespace

std::string os_error_text(int code) {
  char buf[256] = {0};
  const char* msg = message_of(strerror_r(code, buf, sizeof buf), buf);
  std::string text;
  if (msg && *msg) {
    text = msg;
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '\t'))
      text.pop_back();
  } else {
    text = "OS Error " + std::to_string(code);
  }
  return text + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

Error os_error(int code) { return err(os_error_text(code)); }
Error os_error(const std::error_code& ec) { return err(os_error_text(ec)); }

}  // namespace nibrel

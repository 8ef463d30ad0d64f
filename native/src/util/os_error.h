// The text of a failed system call as the page shows it:
// "{the system's message} (os error {code})", e.g.
// "No such file or directory (os error 2)".
#pragma once

#include <string>
#include <system_error>

#include "util/result.h"

namespace nibrel {

// The message for `code` (strerror in the user's language, trailing white
// space removed), then " (os error ", the code in signed decimal and ")".
std::string os_error_text(int code);

// The same for a std::error_code of the system or generic category; any
// other category gives its own message with its value.
std::string os_error_text(const std::error_code& ec);

// err(os_error_text(code)), for `return os_error(errno);`.
Error os_error(int code);
Error os_error(const std::error_code& ec);

}  // namespace nibrel

// Reading the values the page sends over the command channel.
#pragma once

#include <jsc/jsc.h>

#include <string>

namespace nibrel::shell {

// The UTF-8 text of a script value converted to a string, every byte of it:
// a U+0000 inside stays part of the text rather than ending it.
std::string js_string(JSCValue* value);

}  // namespace nibrel::shell

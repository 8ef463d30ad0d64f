// Command names and other texts read from the page's script values.
#include "shell/js_value.h"

#include <gtest/gtest.h>

#include <string>

namespace nibrel::shell {
namespace {

// Explicit lengths keep the inner NULs: "read_text_file\0x" is 14 + 1 + 1 = 16 bytes. Reading it
// as a C string would stop at 14 and turn it into the plain command name.
TEST(JsValue, StringsAreReadWhole) {
  JSCContext* js = jsc_context_new();
  struct Case {
    std::string text;
  } cases[] = {
      {""},
      {"read_text_file"},
      {std::string("read_text_file\0x", 16)},
      {std::string("\0", 1)},
      {"shell:app.version"},
      {std::string("shell:app.version\0x", 19)},
      {"打开文件 ✓"},
  };
  for (const Case& c : cases) {
    GBytes* bytes = g_bytes_new(c.text.data(), c.text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(js, bytes);
    // The length is printed because a NUL can hide the difference.
    EXPECT_EQ(js_string(value), c.text) << "length " << c.text.size();
    g_object_unref(value);
    g_bytes_unref(bytes);
  }
  g_object_unref(js);
}

}  // namespace
}  // namespace nibrel::shell

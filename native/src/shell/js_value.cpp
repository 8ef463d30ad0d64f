/*
 * Copies a script value's string form by its counted size, then releases the bytes; no bytes give
 * empty text.
 */
#include "shell/js_value.h"

namespace nibrel::shell {

std::string js_string(JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data ? data : "", data ? size : 0);
  g_bytes_unref(bytes);
  return text;
}

}  // namespace nibrel::shell

// The image on the system clipboard, for a paste whose event carries none.
#pragma once

#include "shell/shell.h"

namespace nibrel::shell {

// Answers {"mime", "dataBase64"} for the clipboard's image, or null when it
// holds none: a raw target of a type the page stores as it is (PNG, JPEG,
// GIF, WebP, BMP, SVG) in the clipboard's own order, else its image as PNG.
void read_clipboard_image(ShellReply reply);

}  // namespace nibrel::shell

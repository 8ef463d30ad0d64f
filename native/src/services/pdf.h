// PDF export of what the main window shows. Run on a worker thread, not the
// main thread: the print itself happens there and is waited for.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "services/app_handle.h"
#include "util/result.h"

namespace nibrel::bodies {

Status export_pdf(AppHandle& app, const std::string& path, const std::array<double, 4>& rect,
                  std::uint64_t pages);
Status export_pdf_native_win(AppHandle& app, const std::string& path);

// The PDF's Chinese face cut down to the characters of `text`, as a data URL
// of a TrueType font. The web view's PDF writer embeds a TrueType face whole
// (a CJK face is megabytes); the page prints with this one instead.
Result<std::string> pdf_font_subset(const std::string& text);

}  // namespace nibrel::bodies

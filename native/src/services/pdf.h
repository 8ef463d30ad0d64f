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

}  // namespace nibrel::bodies

// Silent printing of a web view's document to a PDF file.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "util/result.h"

namespace nibrel::shell {

// The text of a print that did not succeed.
inline constexpr const char* kPrintFailed = "PrintToPdf 未成功";

// Prints what `view` shows to the PDF file `path` (a relative path is taken
// against the current folder; no folder is created) through the file
// printer, on A4 with the page's margins, without a dialog. Runs on the main
// thread and returns at once; `done` is called exactly once, on the main
// thread, with ok() when the print finished or err(kPrintFailed).
void print_web_view_to_pdf(WebKitWebView* view, const std::string& path,
                           std::function<void(nibrel::Status)> done);

}  // namespace nibrel::shell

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
// thread and returns at once; `started` is called once the web view has begun
// to print (the file printer found), `done` exactly once, on the main thread,
// with ok() when the print finished or err(kPrintFailed).
void print_web_view_to_pdf(WebKitWebView* view, const std::string& path,
                           std::function<void(nibrel::Status)> done, std::function<void()> started = {});

// A4, portrait, with the page's 16 mm margins; the caller owns the result.
GtkPageSetup* a4_page_setup();

// The system print dialog for `op` of `view`, with A4 and the margins
// preset. When the environment names a file in NIBREL_TEST_PRINT_DIALOG_TO,
// the modal dialog is skipped and the page is printed there, as the dialog's
// file printer would (a test hook). `done` is called once, when the dialog
// was cancelled or the print has ended.
void run_print_dialog(
    WebKitWebView* view, WebKitPrintOperation* op, std::function<void()> done = [] {});

// The web view's "print" signal (the page's window.print()) runs the dialog above.
void install_print_dialog(WebKitWebView* view);

}  // namespace nibrel::shell

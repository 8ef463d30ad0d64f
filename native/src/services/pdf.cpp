// The page's PDF export: the main window's web view prints itself to a file.
#include "services/pdf.h"

#include "util/fs_util.h"

namespace nibrel::bodies {

// The road for a page that lays out its own pages; on this platform the
// page takes the native print below instead, or the system print dialog.
Status export_pdf(AppHandle&, const std::string&, const std::array<double, 4>&, std::uint64_t) {
  return err("PRINT_FALLBACK: 本平台走系统打印对话框导出 PDF");
}

// Runs on a worker thread; the shell hands the print to the main thread and
// answers "PDF 生成超时或无响应" when no outcome comes within 60 seconds.
Status export_pdf_native_win(AppHandle& app, const std::string& path) {
  // A NUL would cut the path short and send the PDF to another file.
  if (Status s = check_path(path); !s) return s;
  return app.print_main_view_to_pdf(path);
}

}  // namespace nibrel::bodies

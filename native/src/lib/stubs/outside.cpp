// Placeholder bodies for the archive, PDF and outside-program services not
// in this build yet.
#include "../bodies.h"

namespace nibrel::bodies {

// Answers the pandoc, upload, textpack and PDF calls with not_built's value for the function's own
// name, ignoring the arguments.
Result<bool> has_pandoc() { return not_built("has_pandoc"); }
Status pandoc_export(const std::string&, const std::string&, const std::string&, const std::string&) {
  return not_built("pandoc_export");
}
Result<std::string> upload_image(const std::string&, const std::string&, const std::string&) {
  return not_built("upload_image");
}
// textpack.cpp defines this function and unzip_textpack with the same parameters, so a program
// links either these placeholders or that file's bodies.
Status write_textpack(const std::string&, const Pairs&, const Pairs&) { return not_built("write_textpack"); }
Status unzip_textpack(const std::string&, const std::string&) { return not_built("unzip_textpack"); }
Status export_pdf(AppHandle&, const std::string&, const std::array<double, 4>&, std::uint64_t) {
  return not_built("export_pdf");
}
Status export_pdf_native_win(AppHandle&, const std::string&) { return not_built("export_pdf_native_win"); }

}  // namespace nibrel::bodies

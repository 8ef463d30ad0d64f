// The page's PDF export: the main window's web view prints itself to a file.
#include "services/pdf.h"

#include <fontconfig/fontconfig.h>
#include <hb-subset.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string_view>

#include "util/base64.h"
#include "util/fs_util.h"
#include "util/os_error.h"

namespace nibrel::bodies {

namespace {

// The face the page's print rules name first for Chinese text: a TrueType
// face whose character map names each glyph once, so that the PDF's text
// maps back to the characters.
constexpr const char* kCjkFace = "Droid Sans Fallback";

// The file of the installed face `family`, or "" when fontconfig finds none of that name.
std::string face_file(const char* family) {
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(
      FcNameParse(reinterpret_cast<const FcChar8*>(family)), FcPatternDestroy);
  if (!pattern) return "";
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> match(FcFontMatch(nullptr, pattern.get(), &result),
                                                                FcPatternDestroy);
  FcChar8* name = nullptr;
  FcChar8* file = nullptr;
  if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &name) != FcResultMatch ||
      FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch)
    return "";
  // fontconfig answers its nearest face: only the named one will do.
  if (std::string(reinterpret_cast<const char*>(name)) != family) return "";
  return reinterpret_cast<const char*>(file);
}

template <class T, void (*Destroy)(T*)>
struct HbFree {
  void operator()(T* p) const { Destroy(p); }
};
using Blob = std::unique_ptr<hb_blob_t, HbFree<hb_blob_t, hb_blob_destroy>>;
using Face = std::unique_ptr<hb_face_t, HbFree<hb_face_t, hb_face_destroy>>;
using Input = std::unique_ptr<hb_subset_input_t, HbFree<hb_subset_input_t, hb_subset_input_destroy>>;

}  // namespace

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

Result<std::string> pdf_font_subset(const std::string& text) {
  const std::string file = face_file(kCjkFace);
  if (file.empty()) return err(std::string("没有找到字体 ") + kCjkFace);
  Blob blob(hb_blob_create_from_file_or_fail(file.c_str()));
  if (!blob) return err("读不了字体文件 " + file);
  Face face(hb_face_create(blob.get(), 0));
  Input input(hb_subset_input_create_or_fail());
  if (!input) return os_error(ENOMEM);
  hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0) hb_set_add(unicodes, static_cast<hb_codepoint_t>(c));
  }
  Face subset(hb_subset_or_fail(face.get(), input.get()));
  if (!subset) return err("字体子集生成失败");
  Blob out(hb_face_reference_blob(subset.get()));
  unsigned int size = 0;
  const char* data = hb_blob_get_data(out.get(), &size);
  std::string url = "data:font/ttf;base64,";
  base64_append(url, std::string_view(data, size));
  return url;
}

}  // namespace nibrel::bodies

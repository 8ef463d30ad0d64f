// The two PDF commands on the core's side: the fixed answer of export_pdf and
// the hand-over of export_pdf_native_win to the window's web view.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "channel.h"
#include "test_app.h"
#include "util/base64.h"
#include "util/fs_util.h"

namespace nibrel {
namespace {

using nlohmann::json;

class PrintingApp : public test::TestApp {
 public:
  Status print_main_view_to_pdf(const std::string& path) override {
    printed.push_back(path);
    return answer;
  }
  std::vector<std::string> printed;
  Status answer = ok();
};

TEST(Pdf, ExportPdfAlwaysSendsThePageToThePrintDialog) {
  PrintingApp app;
  const std::string out = app.tmp.str("x.pdf");
  auto r =
      test::call_command(app, "export_pdf", {{"path", out}, {"rect", {0, 10.5, 800, 1200}}, {"pages", 3}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "PRINT_FALLBACK: 本平台走系统打印对话框导出 PDF");
  EXPECT_EQ(r.text.size(), 59u);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_TRUE(app.printed.empty());
  // Arguments that do not decode are refused before the body.
  r = test::call_command(app, "export_pdf", {{"path", out}, {"rect", {0, 1, 2}}, {"pages", 3}});
  EXPECT_NE(r.text.find("`rect`"), std::string::npos) << r.text;
  r = test::call_command(app, "export_pdf", {{"path", out}, {"rect", {0, 1, 2, 3}}, {"pages", -1}});
  EXPECT_NE(r.text.find("`pages`"), std::string::npos) << r.text;
}

TEST(Pdf, NativePrintHandsThePathToTheWebView) {
  PrintingApp app;
  auto r = test::call_command(app, "export_pdf_native_win", {{"path", "/tmp/文档 1.pdf"}});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "null");
  app.answer = err("PDF 生成超时或无响应");
  r = test::call_command(app, "export_pdf_native_win", {{"path", ""}});
  EXPECT_EQ(r.text, "PDF 生成超时或无响应");
  EXPECT_EQ(app.printed, (std::vector<std::string>{"/tmp/文档 1.pdf", ""}));

  // Without `path` nothing is printed; a NUL in it would name another file.
  r = test::call_command(app, "export_pdf_native_win", json::object());
  EXPECT_NE(r.text.find("`path`"), std::string::npos) << r.text;
  r = test::call_command(app, "export_pdf_native_win", {{"path", std::string("/tmp/a\0b.pdf", 12)}});
  EXPECT_EQ(r.text, kNulInPath);
  EXPECT_EQ(app.printed.size(), 2u);
}

// The Chinese face of the print, cut down to a text's characters: a
// TrueType font of a few glyphs, as a data URL.
TEST(Pdf, FontSubsetHoldsOnlyTheTextsCharacters) {
  test::TestApp app;
  auto small = test::call_command(app, "pdf_font_subset", {{"text", "中文 ab"}});
  ASSERT_TRUE(small.ok) << small.text;
  const std::string url = json::parse(small.text).get<std::string>();
  const std::string head = "data:font/ttf;base64,";
  ASSERT_EQ(url.substr(0, head.size()), head);
  auto font = base64_decode(url.substr(head.size()));
  ASSERT_TRUE(font);
  EXPECT_EQ(font->substr(0, 4), std::string("\0\1\0\0", 4));  // TrueType outlines
  EXPECT_LT(font->size(), 20000u);
  // More characters, more glyphs; a broken UTF-8 sequence is passed over.
  auto more =
      test::call_command(app, "pdf_font_subset", {{"text", "中文 ab 数据库手册的一是在不了有和人这\xff"}});
  ASSERT_TRUE(more.ok) << more.text;
  EXPECT_GT(more.text.size(), small.text.size());
  auto none = test::call_command(app, "pdf_font_subset", json::object());
  EXPECT_NE(none.text.find("`text`"), std::string::npos) << none.text;
}

}  // namespace
}  // namespace nibrel

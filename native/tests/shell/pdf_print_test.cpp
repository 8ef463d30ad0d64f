// The silent print of a web view to a PDF file, in a real (offscreen) web
// view: each print answers once, and a failed one lets go of its print
// operation once, with no GLib critical on the way. Runs under a display
// (xvfb-run); `./dev test` runs it under AddressSanitizer too.
#include "shell/pdf_print.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace nibrel::shell {
namespace {

namespace fs = std::filesystem;

int criticals = 0;

void count_criticals(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR)) ++criticals;
  g_log_default_handler(domain, level, message, nullptr);
}

// Runs the main loop until `done` holds, or for at most `ms` milliseconds.
template <typename Done>
void spin(Done done, int ms) {
  const gint64 until = g_get_monotonic_time() + ms * 1000;
  while (!done() && g_get_monotonic_time() < until)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
}

class PdfPrint : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    g_log_set_default_handler(count_criticals, nullptr);
  }

  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("nibrel-pdf-test-" + std::to_string(g_random_int()));
    fs::create_directories(dir_);
    window_ = gtk_offscreen_window_new();
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
  }

  void TearDown() override {
    gtk_widget_destroy(window_);
    spin([] { return false; }, 200);
    fs::remove_all(dir_);
  }

  void show(const char* html) {
    bool loaded = false;
    const gulong id = g_signal_connect(view_, "load-changed",
                                       G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                                         if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(d) = true;
                                       }),
                                       &loaded);
    webkit_web_view_load_html(view_, html, "nibrel://localhost/");
    spin([&] { return loaded; }, 20000);
    g_signal_handler_disconnect(view_, id);
    ASSERT_TRUE(loaded);
  }

  // Prints and gives the answer ("ok" or the error text) and how many came.
  std::string print(const fs::path& out, int* answers) {
    std::string text = "(none)";
    print_web_view_to_pdf(view_, out.string(), [&](Status s) {
      ++*answers;
      text = s.ok() ? "ok" : s.error();
    });
    spin([&] { return *answers > 0; }, 30000);
    // WebKit's own late steps of the print (where a second release showed).
    spin([] { return false; }, 500);
    return text;
  }

  fs::path dir_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

TEST_F(PdfPrint, EachPrintAnswersOnceAndLeavesNoCritical) {
  struct Case {
    const char* what;
    const char* html;
    std::string file;
    std::string want;
  } cases[] = {
      {"a page with nothing to print", "<html style='display:none'><body>x</body></html>", "none.pdf",
       kPrintFailed},
      {"a file that cannot be made", "<p>正文</p>", "missing/out.pdf", kPrintFailed},
      {"a page", "<p>正文</p>", "page.pdf", "ok"},
  };
  for (const auto& c : cases) {
    show(c.html);
    criticals = 0;
    int answers = 0;
    EXPECT_EQ(print(dir_ / c.file, &answers), c.want) << c.what;
    EXPECT_EQ(answers, 1) << c.what;
    EXPECT_EQ(criticals, 0) << c.what;
  }
  std::ifstream pdf(dir_ / "page.pdf", std::ios::binary);
  std::string head(4, '\0');
  pdf.read(head.data(), 4);
  EXPECT_EQ(head, "%PDF");
}

}  // namespace
}  // namespace nibrel::shell

#include "shell/pdf_print.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <cstring>
#include <memory>
#include <utility>

namespace nibrel::shell {
namespace {

// The page prints with 1.6 cm margins; WebKit takes them from the page
// setup, not from the style sheet's @page rule.
constexpr double kMarginMm = 16.0;

// One print from its start to its single answer.
struct PrintJob {
  std::string path;
  std::function<void(Status)> done;
  std::function<void()> started;
  WebKitWebView* view = nullptr;  // weak: cleared if the view goes first
  std::string printer;            // the file printer's name, once found
  bool failed = false;
  bool answered = false;
  bool released = false;  // the operation's reference let go

  void answer(Status s) {
    if (answered) return;
    answered = true;
    auto d = std::move(done);
    d(std::move(s));
  }
  ~PrintJob() {
    if (view) g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    answer(err(kPrintFailed));
  }
};

// The printer that writes files. Its name is translated with the user's
// language, so it is recognised by its backend; the translated name of the
// GTK's own label is the fallback.
bool is_file_printer(GtkPrinter* printer) {
  GtkPrintBackend* backend = gtk_printer_get_backend(printer);
  if (backend && std::strcmp(G_OBJECT_TYPE_NAME(backend), "GtkPrintBackendFile") == 0) return true;
  const char* name = gtk_printer_get_name(printer);
  return name && std::strcmp(name, g_dgettext("gtk30", "Print to File")) == 0;
}

void on_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  auto* job = static_cast<PrintJob*>(data);
  job->failed = true;
  g_warning("PDF print failed: %s", error ? error->message : "(no message)");
}

void on_finished(WebKitPrintOperation* op, gpointer data) {
  auto* job = static_cast<PrintJob*>(data);
  job->answer(job->failed ? Status(err(kPrintFailed)) : ok());
  // WebKit may report the end twice (a print that fails for want of pages
  // does): our reference to the operation is let go once. The job goes with
  // the operation's signal closures.
  if (job->released) return;
  job->released = true;
  g_object_unref(op);
}

void delete_job(gpointer data, GClosure*) { delete static_cast<PrintJob*>(data); }

void start_print(std::unique_ptr<PrintJob> job) {
  if (!job->view || job->printer.empty()) return;  // the job's end answers
  GFile* file = g_file_new_for_path(job->path.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);

  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, job->printer.c_str());
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);

  GtkPageSetup* setup = a4_page_setup();
  gtk_print_settings_set_paper_size(settings, gtk_page_setup_get_paper_size(setup));

  WebKitPrintOperation* op = webkit_print_operation_new(job->view);
  webkit_print_operation_set_print_settings(op, settings);
  webkit_print_operation_set_page_setup(op, setup);
  g_object_unref(settings);
  g_object_unref(setup);

  PrintJob* raw = job.release();
  g_signal_connect(op, "failed", G_CALLBACK(on_failed), raw);
  // The job lives as long as the operation: it is deleted when the
  // operation's closures go, and answers then if "finished" never came.
  g_signal_connect_data(op, "finished", G_CALLBACK(on_finished), raw, delete_job, GConnectFlags(0));
  webkit_print_operation_print(op);
  if (raw->started) std::exchange(raw->started, nullptr)();
}

gboolean on_printer(GtkPrinter* printer, gpointer data) {
  auto* job = static_cast<PrintJob*>(data);
  if (!is_file_printer(printer)) return FALSE;
  job->printer = gtk_printer_get_name(printer);
  return TRUE;  // found: stop looking
}

// Called once the printers have been listed (or the listing stopped).
void on_printers_listed(gpointer data) {
  start_print(std::unique_ptr<PrintJob>(static_cast<PrintJob*>(data)));
}

gboolean on_print_requested(WebKitWebView* view, WebKitPrintOperation* op, gpointer) {
  run_print_dialog(view, op);
  return TRUE;
}

}  // namespace

GtkPageSetup* a4_page_setup() {
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  GtkPageSetup* setup = gtk_page_setup_new();
  gtk_page_setup_set_paper_size(setup, a4);
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_top_margin(setup, kMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, kMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, kMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, kMarginMm, GTK_UNIT_MM);
  gtk_paper_size_free(a4);
  return setup;
}

void run_print_dialog(WebKitWebView* view, WebKitPrintOperation* op, std::function<void()> done) {
  GtkPageSetup* setup = a4_page_setup();
  webkit_print_operation_set_page_setup(op, setup);
  g_object_unref(setup);
  if (const char* to = g_getenv("NIBREL_TEST_PRINT_DIALOG_TO"); to && *to) {
    print_web_view_to_pdf(view, to, [done = std::move(done)](Status s) {
      if (!s) g_warning("test print failed: %s", s.error().c_str());
      done();
    });
    return;
  }
  auto* pending = new std::function<void()>(std::move(done));
  g_signal_connect_data(
      op, "finished", G_CALLBACK(+[](WebKitPrintOperation*, gpointer d) {
        auto* fn = static_cast<std::function<void()>*>(d);
        if (*fn) std::exchange(*fn, nullptr)();
      }),
      pending,
      // An operation that goes without "finished" still answers.
      [](gpointer d, GClosure*) {
        std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(d));
        if (*fn) (*fn)();
      },
      GConnectFlags(0));
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  const auto response = webkit_print_operation_run_dialog(op, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
  if (response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL && *pending) std::exchange(*pending, nullptr)();
}

void install_print_dialog(WebKitWebView* view) {
  g_signal_connect(view, "print", G_CALLBACK(on_print_requested), nullptr);
}

void print_web_view_to_pdf(WebKitWebView* view, const std::string& path, std::function<void(Status)> done,
                           std::function<void()> started) {
  auto job = std::make_unique<PrintJob>();
  job->path = path;
  job->done = std::move(done);
  job->started = std::move(started);
  // A path with a NUL byte would be cut short and name another file.
  if (!view || path.find('\0') != std::string::npos) return;  // the job's end answers
  job->view = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&job->view));
  gtk_enumerate_printers(on_printer, job.release(), on_printers_listed, FALSE);
}

}  // namespace nibrel::shell

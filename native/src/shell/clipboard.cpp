// Reads an image from the clipboard without blocking the main loop: the
// targets first, then the chosen target's bytes or the decoded image.
#include "shell/clipboard.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "util/base64.h"

namespace nibrel::shell {

namespace {

using nlohmann::json;

// The types whose bytes are stored unchanged, as the page names their extensions.
constexpr std::array<std::string_view, 6> kRawImageTypes = {"image/png",  "image/jpeg", "image/gif",
                                                            "image/webp", "image/bmp",  "image/svg+xml"};

// Travels through the GTK callbacks as their data pointer. Each callback takes it back into a
// unique_ptr at once, then either answers or releases it to the next request, so it is freed once
// and the page gets one reply.
struct Request {
  ShellReply reply;
  std::string mime;
};

void answer(std::unique_ptr<Request> r, const std::string& mime, std::string_view bytes) {
  r->reply(true, json{{"mime", mime}, {"dataBase64", base64_encode(bytes)}}.dump());
}

// Nothing usable is still a successful reply, with JSON null as its value.
void answer_none(std::unique_ptr<Request> r) { r->reply(true, "null"); }

void on_image(GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
  std::unique_ptr<Request> r(static_cast<Request*>(data));
  if (!pixbuf) return answer_none(std::move(r));
  gchar* buffer = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  // An image that cannot be encoded as PNG is answered like an empty clipboard; the error text is
  // dropped.
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", &error, nullptr)) {
    g_clear_error(&error);
    return answer_none(std::move(r));
  }
  const std::string mime = "image/png";
  answer(std::move(r), mime, std::string_view(buffer, length));
  // Freed only after the answer, which reads these bytes through a view and does not own them.
  g_free(buffer);
}

void on_contents(GtkClipboard* clipboard, GtkSelectionData* selection, gpointer data) {
  std::unique_ptr<Request> r(static_cast<Request*>(data));
  gint length = 0;
  const guchar* bytes = selection ? gtk_selection_data_get_data_with_length(selection, &length) : nullptr;
  if (bytes && length > 0) {
    // Copied first: the order in which arguments are evaluated is not fixed, so r could already be
    // moved from when r->mime is read.
    const std::string mime = r->mime;
    return answer(std::move(r), mime, std::string_view(reinterpret_cast<const char*>(bytes), length));
  }
  // The owner offered the type but gave nothing: try its image instead.
  gtk_clipboard_request_image(clipboard, on_image, r.release());
}

void on_targets(GtkClipboard* clipboard, GdkAtom* targets, gint count, gpointer data) {
  std::unique_ptr<Request> r(static_cast<Request*>(data));
  // The outer loop runs over the clipboard's targets, so its order decides, not that of
  // kRawImageTypes: with image/bmp offered before image/png, the BMP bytes are taken.
  for (gint i = 0; targets && i < count; ++i) {
    gchar* name = gdk_atom_name(targets[i]);
    const std::string type = name ? name : "";
    g_free(name);
    for (std::string_view raw : kRawImageTypes)
      if (type == raw) {
        r->mime = type;
        gtk_clipboard_request_contents(clipboard, targets[i], on_contents, r.release());
        return;
      }
  }
  // FALSE accepts any image format that GdkPixbuf can read, not just those it can also write;
  // on_image turns it into PNG.
  if (targets && gtk_targets_include_image(targets, count, FALSE)) {
    gtk_clipboard_request_image(clipboard, on_image, r.release());
    return;
  }
  answer_none(std::move(r));
}

}  // namespace

void read_clipboard_image(ShellReply reply) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_targets(clipboard, on_targets, new Request{std::move(reply), {}});
}

}  // namespace nibrel::shell

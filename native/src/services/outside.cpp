// The commands that run outside programs: pandoc and the user's upload
// command.
#include "services/outside.h"

#include <string>
#include <vector>

#include "util/base64.h"
#include "util/child_process.h"
#include "util/temp_file.h"
#include "util/text_util.h"

namespace nibrel::bodies {
namespace {

constexpr const char* kPandoc = "pandoc";
// GitHub-flavoured Markdown with the dollar math the editor and the reading
// view show, so formulas reach EPUB, LaTeX, RTF and reStructuredText as math.
constexpr const char* kPandocInput = "gfm+tex_math_dollars";

// pandoc cannot be started: how to install it.
constexpr const char* kPandocMissing =
    "找不到 pandoc。请先安装 pandoc（macOS: brew install pandoc；Windows: pandoc.org/installing.html；"
    "Debian/Ubuntu: sudo apt install pandoc）后重试。";

bool is_plain_extension(const std::string& ext) {
  if (ext.empty()) return false;
  for (char c : ext) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

// The program's standard error as an error text.
Error error_output(const ChildOutcome& run) { return err(std::string(trim(lossy_utf8(run.err)))); }

}  // namespace

Result<bool> has_pandoc() {
  auto run = run_child({kPandoc, "--version"}, Output::Discard);
  return run.ok() && run->succeeded();
}

Status pandoc_export(const std::string& content, const std::string& out_path, const std::string& format,
                     const std::string& resource_dir) {
  auto input = TempFile::create(kExportTempPrefix, ".md", content);
  if (!input) return Error{input.error()};
  std::vector<std::string> argv = {kPandoc, input->path(), "-f", kPandocInput, "-s", "-o", out_path};
  if (!format.empty()) argv.insert(argv.end(), {"-t", format});
  if (!resource_dir.empty()) argv.insert(argv.end(), {"--resource-path", resource_dir});
  auto run = run_child(argv, Output::Capture);
  if (!run) return err(kPandocMissing);
  if (run->succeeded()) return ok();
  return error_output(*run);
}

Result<std::string> upload_image(const std::string& command, const std::string& ext,
                                 const std::string& data_base64) {
  auto bytes = base64_decode(data_base64);
  if (!bytes) return Error{bytes.error()};
  const std::string suffix = "." + (is_plain_extension(ext) ? ext : std::string("png"));
  auto image = TempFile::create(kUploadTempPrefix, suffix, *bytes);
  if (!image) return Error{image.error()};
  // The shell reads the user's command line as written, followed by the
  // image's path as its first positional parameter: the path is never part
  // of the script, so no character in it can change what runs.
  auto run = run_child({"/bin/sh", "-c", command + " \"$1\"", "sh", image->path()}, Output::Capture);
  if (!run) return Error{run.error()};
  if (run->succeeded()) return lossy_utf8(run->out);
  return error_output(*run);
}

}  // namespace nibrel::bodies

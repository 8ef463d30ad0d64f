// pandoc and the upload command, run as fake programs on PATH that record how
// they were started, and one real pandoc export.
#include "services/outside.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "channel.h"
#include "files.h"
#include "test_app.h"
#include "util/base64.h"

namespace nibrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // Keeps the name pointer without copying the text, so the name must outlive the object; the
  // callers pass string literals.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may stop being
    // valid once the environment changes.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // Puts back exactly what was there: a variable that did not exist is unset again, not left as an
  // empty string. Objects nested on the same variable unwind in reverse order, so each one
  // restores the value it found.
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  // A copy would restore the variable a second time, at the end of its own scope.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  // Empty means the variable was not set, which differs from being set to "".
  std::optional<std::string> old_;
};

// The fake program: records its arguments (NUL-separated), the content and
// mode of the files named by its first and last arguments, where its standard input comes from and
// whether it got the descriptor $FAKE_FD; prints $FAKE_STDOUT and
// $FAKE_STDERR (or a megabyte to each with $FAKE_BIG) and exits $FAKE_EXIT.
constexpr const char* kFakeScript = R"(#!/bin/sh
log="$FAKE_LOG"
for a in "$@"; do printf '%s\0' "$a"; done > "$log.argv"
last=""; for a in "$@"; do last="$a"; done
for which in first last; do
  if [ $which = first ]; then f="$1"; else f="$last"; fi
  if [ -f "$f" ]; then cat "$f" > "$log.$which"; stat -c %a "$f" > "$log.$which.mode"; fi
done
readlink /proc/$$/fd/0 > "$log.stdin"
if [ -n "$FAKE_FD" ] && [ -e /proc/$$/fd/$FAKE_FD ]; then echo leaked > "$log.leak"; fi
if [ -n "$FAKE_BIG" ]; then
  head -c 1048576 /dev/zero | tr '\0' e >&2
  head -c 1048576 /dev/zero | tr '\0' o
fi
printf '%s' "$FAKE_STDOUT"
printf '%s' "$FAKE_STDERR" >&2
exit ${FAKE_EXIT:-0}
)";

// Gives each test its own folder with two fake programs, a separate temporary folder and a log
// prefix. A test makes one call, then reads the log files that the fake left behind; a later start
// overwrites them, so values needed for comparison must be copied out first.
class Outside : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin);
    for (const char* name : {"pandoc", "uploader"}) {
      // The unnamed stream closes at the end of this statement. That matters, since Linux refuses
      // to execute a file that is still open for writing.
      std::ofstream(bin / name) << kFakeScript;
      // A new ofstream file has no execute bit; owner_all (0700) adds it.
      fs::permissions(bin / name, fs::perms::owner_all);
    }
    fs::create_directories(tmp);
    // The fakes' folder comes first, so it hides an installed pandoc; the system folders stay
    // because the script itself needs cat, stat, head, tr and readlink.
    path_.emplace("PATH", bin.string() + ":/usr/bin:/bin");
    tmpdir_.emplace("TMPDIR", tmp.string());
    log_.emplace("FAKE_LOG", (dir / "log").string());
  }

  // Splits the log at its NUL bytes. Each argument ends with one, so "-s\0-o\0" gives {"-s",
  // "-o"}, and arguments that are empty or hold spaces or newlines come back intact.
  std::vector<std::string> argv() const {
    std::vector<std::string> out;
    const std::string raw = test::slurp(dir / "log.argv");
    std::size_t start = 0;
    for (std::size_t end; (end = raw.find('\0', start)) != std::string::npos; start = end + 1)
      out.push_back(raw.substr(start, end - start));
    return out;
  }
  // The script creates log.argv even when it gets no arguments. The file stays from one run to the
  // next, so a test that expects no start must delete it beforehand.
  bool started() const { return fs::exists(dir / "log.argv"); }
  std::string logged(const char* what) const { return test::slurp(dir / (std::string("log.") + what)); }
  bool temp_folder_empty() const { return fs::is_empty(tmp); }
  // Single quotes keep the path one shell word; the path itself must hold no single quote.
  std::string uploader() const { return "'" + (bin / "uploader").string() + "'"; }

  // Must stay the first member: the three paths below are initialised from it in order of
  // declaration.
  test::TestApp app;
  fs::path dir = app.tmp.path();
  fs::path bin = dir / "bin";
  fs::path tmp = dir / "tmp";

 private:
  // Optional because their values need folders that SetUp prepares. Declared last, they are
  // destroyed first, so the environment is restored before app goes away.
  std::optional<ScopedEnv> path_, tmpdir_, log_;
};

// The command bodies run inside the test process, so its own id is the one expected in temporary
// file names.
const std::string kPid = std::to_string(::getpid());

// --- has_pandoc -------------------------------------------------------------

TEST_F(Outside, HasPandoc) {
  auto r = test::call_command(app, "has_pandoc", json::object());
  EXPECT_EQ(r.text, "true");
  EXPECT_EQ(argv(), (std::vector<std::string>{"--version"}));
  {
    // Being able to start the program is not enough: a nonzero exit also counts as no pandoc.
    ScopedEnv code("FAKE_EXIT", "3");
    EXPECT_EQ(test::call_command(app, "has_pandoc", json::object()).text, "false");
  }
  // With no program to start, the command still succeeds and answers false instead of failing.
  ScopedEnv path("PATH", (dir / "nothing-here").string());
  r = test::call_command(app, "has_pandoc", json::object());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "false");
}

// --- pandoc_export ------------------------------------------------------------

TEST_F(Outside, PandocArguments) {
  // The space and the non-ASCII name show that the path reaches the program as one unchanged
  // argument. The folder need not exist, since the fake writes no output there.
  const std::string out = (dir / "out dir/书.epub").string();
  auto r = test::call_command(
      app, "pandoc_export",
      {{"content", "# 标题\n正文\n"}, {"outPath", out}, {"format", ""}, {"resourceDir", ""}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "null");
  auto args = argv();
  // Input file, -f with its value, -s, and -o with its value make six; the empty format and
  // resourceDir add no options.
  ASSERT_EQ(args.size(), 6u);
  EXPECT_TRUE(std::regex_match(args[0],
                               std::regex(tmp.string() + "/nibrel-export-" + kPid + "-[A-Za-z0-9]{12}\\.md")))
      << args[0];
  EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end()),
            (std::vector<std::string>{"-f", "gfm+tex_math_dollars", "-s", "-o", out}));

  ASSERT_TRUE(bodies::pandoc_export("x", out, "epub", "/res dir/with \"quotes\"").ok());
  args = argv();
  // The six from before plus two option pairs, -t and --resource-path. The quotes inside the
  // folder name must arrive literally.
  ASSERT_EQ(args.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end()),
            (std::vector<std::string>{"-f", "gfm+tex_math_dollars", "-s", "-o", out, "-t", "epub",
                                      "--resource-path", "/res dir/with \"quotes\""}));
  EXPECT_TRUE(temp_folder_empty());
}

// The temporary file holds the content unchanged, is the program's own (mode
// 0600, a fresh random name each time) and is gone afterwards; the child reads
// /dev/null and gets no descriptor of ours.
TEST_F(Outside, TemporaryFileAndChildSetup) {
  const int leaked = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
  // Descriptors 0 to 2 are the child's own standard streams, so a number below 3 would be reported
  // as leaked even when nothing was.
  ASSERT_GE(leaked, 3);
  ScopedEnv fd("FAKE_FD", std::to_string(leaked));
  // CRLF and the byte order mark at the end would expose newline conversion or stripping.
  ASSERT_TRUE(bodies::pandoc_export("内容\r\n\xEF\xBB\xBF", (dir / "o").string(), "", "").ok());
  // Copied now, because the next run overwrites log.argv.
  const std::string first = argv()[0];
  EXPECT_EQ(logged("first"), "内容\r\n\xEF\xBB\xBF");
  EXPECT_EQ(logged("first.mode"), "600\n");
  EXPECT_EQ(logged("stdin"), "/dev/null\n");
  EXPECT_FALSE(fs::exists(dir / "log.leak"));
  ASSERT_TRUE(bodies::pandoc_export("", (dir / "o").string(), "", "").ok());
  EXPECT_NE(argv()[0], first);
  EXPECT_TRUE(temp_folder_empty());
  ::close(leaked);

  // The upload image likewise.
  auto r = bodies::upload_image(uploader(), "png", base64_encode("IMG"));
  ASSERT_TRUE(r.ok()) << r.error();
  // The image path is the last argument, and the file holds the decoded bytes, not the Base64
  // text.
  EXPECT_EQ(logged("last"), "IMG");
  EXPECT_EQ(logged("last.mode"), "600\n");
  EXPECT_EQ(logged("stdin"), "/dev/null\n");
  EXPECT_TRUE(temp_folder_empty());
}

TEST_F(Outside, PandocFailures) {
  const std::string out = (dir / "o.rtf").string();
  {
    ScopedEnv code("FAKE_EXIT", "1");
    // White space on both ends is trimmed from the message, as the expected text below shows.
    ScopedEnv text("FAKE_STDERR", " \n\tpandoc: Unknown output format foo\n\n");
    auto r = test::call_command(app, "pandoc_export",
                                {{"content", "x"}, {"outPath", out}, {"format", "foo"}, {"resourceDir", ""}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "pandoc: Unknown output format foo");
  }
  {
    ScopedEnv code("FAKE_EXIT", "64");
    // A failure without any error output is still a failure, with an empty message.
    EXPECT_EQ(bodies::pandoc_export("x", out, "", "").error(), "");
  }
  {
    // The exit code decides: text on standard error with exit 0 does not fail the export.
    ScopedEnv text("FAKE_STDERR", "[WARNING] only a warning");
    EXPECT_TRUE(bodies::pandoc_export("x", out, "", "").ok());
  }
  {
    ScopedEnv path("PATH", (dir / "nothing-here").string());
    EXPECT_EQ(
        bodies::pandoc_export("x", out, "", "").error(),
        "找不到 pandoc。请先安装 pandoc（macOS: brew install pandoc；Windows: pandoc.org/installing.html；"
        "Debian/Ubuntu: sudo apt install pandoc）后重试。");
  }
  // Checked after the runs above, so the failed exports also had to remove their temporary files.
  EXPECT_TRUE(temp_folder_empty());
  // Without this, started() would still see the log of an earlier run.
  fs::remove(dir / "log.argv");
  {
    // The temporary file cannot be written: pandoc is not started.
    ScopedEnv bad("TMPDIR", "/dev/full");
    // /dev/full is a device, so a path below it cannot be opened and gives ENOTDIR, error 20.
    EXPECT_EQ(bodies::pandoc_export("x", out, "", "").error(), "Not a directory (os error 20)");
    EXPECT_FALSE(started());
  }
}

// --- upload_image -------------------------------------------------------------

TEST_F(Outside, UploadAnswersStandardOutputUntrimmed) {
  ScopedEnv text("FAKE_STDOUT", "Uploading...\nhttps://img.example/a.png\n");
  // Must not show up in the answer: on success only standard output is returned.
  ScopedEnv noise("FAKE_STDERR", "progress 100%");
  auto r = test::call_command(
      app, "upload_image",
      {{"command", uploader() + " --upload"}, {"ext", "png"}, {"dataBase64", base64_encode("\x89PNG")}});
  ASSERT_TRUE(r.ok) << r.text;
  // The text is JSON, so the newlines appear as \n escapes; the final one is kept.
  EXPECT_EQ(r.text, R"("Uploading...\nhttps://img.example/a.png\n")");
  EXPECT_EQ(logged("last"), "\x89PNG");
  ScopedEnv bad_utf8("FAKE_STDOUT", "ok \xFF\n");
  // The byte FF is not valid UTF-8 and becomes U+FFFD, encoded as EF BF BD. An empty extension and
  // empty data are accepted.
  EXPECT_EQ(*bodies::upload_image(uploader(), "", ""), "ok \xEF\xBF\xBD\n");
}

TEST_F(Outside, UploadFailures) {
  {
    ScopedEnv code("FAKE_EXIT", "1");
    ScopedEnv text("FAKE_STDERR", "\n  upload refused: quota  \r\n");
    auto r = test::call_command(app, "upload_image",
                                {{"command", uploader()}, {"ext", "gif"}, {"dataBase64", "R0lG"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "upload refused: quota");
  }
  EXPECT_TRUE(temp_folder_empty());
  // Clears the log of the run above, so that the two started() checks below speak for their own
  // calls.
  fs::remove(dir / "log.argv");
  // Invalid Base64: nothing is written or started.
  EXPECT_EQ(bodies::upload_image(uploader(), "png", "AB=C").error(), "Invalid symbol 61, offset 2.");
  // The 61 in the message is the code of '=', which stands at offset 2 of "AB=C", before another
  // symbol.
  EXPECT_FALSE(started());
  // The command cannot hold a NUL.
  EXPECT_EQ(bodies::upload_image(uploader() + std::string("\0x", 2), "png", "").error(),
            "nul byte found in provided data");
  EXPECT_FALSE(started());
  // A command that is not found fails through the shell's own message.
  auto r = bodies::upload_image("no-such-uploader-xyz", "png", "");
  EXPECT_NE(r.ok() ? "ok" : r.error(), "ok");
  // The wording depends on the shell, so just the command's name is looked for.
  EXPECT_NE(r.error().find("no-such-uploader-xyz"), std::string::npos) << r.error();
  EXPECT_TRUE(temp_folder_empty());
}

// The extension becomes part of a file name, so it is used only if it consists of ASCII letters
// and digits, with its case kept. Otherwise the name falls back to png: for "../x", for full-width
// letters and for "png" with a trailing newline.
TEST_F(Outside, UploadExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "png"},      {"jpg", "jpg"},    {"SVG", "SVG"},   {"webp2", "webp2"},
      {"a.b", "png"},   {"../x", "png"},   {"p\"g", "png"},  {"sv g", "png"},
      {"$(id)", "png"}, {"ｐｎｇ", "png"}, {"png\n", "png"}, {"x/y", "png"},
  };
  for (const auto& [ext, want] : cases) {
    ASSERT_TRUE(bodies::upload_image(uploader(), ext, "").ok()) << ext;
    const auto args = argv();
    ASSERT_FALSE(args.empty());
    // regex_match must cover the whole path, so leftover characters after the extension would
    // fail.
    EXPECT_TRUE(std::regex_match(
        args.back(), std::regex(tmp.string() + "/nibrel-upload-" + kPid + "-[A-Za-z0-9]{12}\\." + want)))
        << ext << " -> " << args.back();
  }
}

// The user's line is read by the shell as a command line (quotes, redirection);
// the image's path arrives whole as the last argument, and no character of the
// temporary folder's path is read as shell syntax.
TEST_F(Outside, UploadCommandLineAndAWeirdTemporaryFolder) {
  // Holds a space, both kinds of quote, a command substitution in each syntax and a semicolon, so
  // simply wrapping the path in one kind of quote would break. A substitution that ran would write
  // to standard error.
  const fs::path weird = dir / "t m'p\" $(echo INJECTED >&2) `echo BACKTICK >&2`; x";
  fs::create_directories(weird);
  ScopedEnv t("TMPDIR", weird.string());
  auto r = bodies::upload_image(uploader() + " --name 'two words' \"dq arg\"", "jpg", base64_encode("JPEG"));
  ASSERT_TRUE(r.ok()) << r.error();
  const auto args = argv();
  // Three arguments from the command line plus the image path.
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0], "--name");
  EXPECT_EQ(args[1], "two words");
  EXPECT_EQ(args[2], "dq arg");
  // rfind with position 0 tests for a prefix. A regex would misread the folder's special
  // characters.
  EXPECT_EQ(args[3].rfind(weird.string() + "/nibrel-upload-" + kPid + "-", 0), 0u) << args[3];
  EXPECT_EQ(logged("last"), "JPEG");

  // The line ends in a redirection, so the appended path becomes its target: wc reads the five
  // decoded bytes from standard input and prints the count without a file name.
  auto count = bodies::upload_image("wc -c <", "png", base64_encode("12345"));
  ASSERT_TRUE(count.ok()) << count.error();
  EXPECT_EQ(count.value(), "5\n");
  // A failing command shows that the shell saw nothing of the folder's name.
  ScopedEnv code("FAKE_EXIT", "2");
  r = bodies::upload_image(uploader(), "png", "");
  // The fake prints nothing itself, so any text here would come from the shell running part of the
  // folder's name. An unexpected success yields "ok" and fails too.
  EXPECT_EQ(r.ok() ? "ok" : r.error(), "");
  EXPECT_TRUE(fs::is_empty(weird));
}

// The fake writes a megabyte to standard error before it starts on standard output, far more than
// a pipe normally buffers. A caller that drained standard output to its end first would wait
// forever while the child blocks, so both must be read together.
TEST_F(Outside, LargeOutputOnBothStreamsDoesNotStall) {
  ScopedEnv big("FAKE_BIG", "1");
  auto r = bodies::upload_image(uploader(), "png", "");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->size(), 1u << 20);
  ScopedEnv code("FAKE_EXIT", "1");
  r = bodies::upload_image(uploader(), "png", "");
  // The failing run returns all 1048576 bytes: they are all the letter e, so trimming removes
  // nothing.
  EXPECT_EQ(r.ok() ? 0 : r.error().size(), 1u << 20);
}

// --- the real pandoc ------------------------------------------------------------

TEST(RealPandoc, ExportsEpub) {
  // A plain TEST without the fixture, so PATH still leads to the installed program.
  if (std::system("pandoc --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "pandoc is not installed";
  test::TempDir dir;
  const std::string out = (dir.path() / "书.epub").string();
  auto s = bodies::pandoc_export("# 第一章\n\n正文，**粗体**。\n", out, "epub", dir.str());
  ASSERT_TRUE(s.ok()) << s.error();
  const std::string epub = test::slurp(out);
  // The checks below read up to byte 58: a 30-byte header plus 28 bytes of text.
  ASSERT_GT(epub.size(), 58u);
  EXPECT_EQ(epub.substr(0, 4), "PK\x03\x04");
  // A ZIP local header has 30 fixed bytes, then the entry's name and its data. The name "mimetype"
  // (8) and the media type (20) are readable side by side only if this entry comes first,
  // uncompressed and without an extra field.
  EXPECT_EQ(epub.substr(30, 28), "mimetypeapplication/epub+zip");
  EXPECT_TRUE(*bodies::has_pandoc());
}

}  // namespace
}  // namespace nibrel

/*
 * Checks which file names count as Markdown and how a folder listing is filtered, sorted and
 * reported. The listing tests fill a temporary folder and hand it to list_dir_in with a lister:
 * the system one for real entries, or a FakeLister where a test has to fix the order of names or
 * make reading fail. The last test sends the request through the command channel and compares the
 * JSON text.
 */
#include "services/folders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "channel.h"
#include "fake_lister.h"
#include "files.h"
#include "test_app.h"

using namespace nibrel;
namespace fs = std::filesystem;

namespace {

using test::put;

std::vector<std::string> names(const std::vector<DirEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

TEST(MarkdownPath, ExtensionLowercasedFully) {
  // Only the text after the last dot counts, and a leading dot starts no extension, so .md is
  // refused while notes.MD passes. The Kelvin sign literals are split because a hex escape
  // swallows the hex digits after it, and the d of down would join \xAA.
  const std::pair<const char*, bool> cases[] = {
      {"notes.MD", true},
      {"a.Markdown", true},
      {"b.TXT", true},
      {"c.mdown", true},
      {"/x/y.md", true},
      {"d.mdx", false},
      {"e.md.bak", false},
      {"f", false},
      {"g.", false},
      {".md", false},
      {"/x/.md", false},
      {"mar\xE2\x84\xAA"
       "down",
       false},
      {"x.mar\xE2\x84\xAA"
       "down",
       true},                                 // U+212A KELVIN SIGN lowercases to k
      {"x.\xEF\xBC\xAD\xEF\xBC\xA4", false},  // full-width ＭＤ
      {"x.m\xFF", false},
  };
  for (const auto& [path, md] : cases) EXPECT_EQ(is_markdown_path(path), md) << path;
}

TEST(ListDir, KeepsFoldersAndMarkdownFilesSorted) {
  test::TempDir t;
  for (const char* d : {"_x", "A", "b", "x.md", "notes", "notes 2", ".git"})
    fs::create_directory(t.path() / d);
  for (const char* f : {"9.md", "10.md", "Apple.md", "apple.markdown", "notes.MD", "b.TXT", "c.mdown",
                        "d.mdx", "e.md.bak", "f", "g.", ".md", ".hidden.md"})
    put(t.path() / f, "");
  // Folders come first, then files, both sorted by lowercased text: _x precedes A because _ sorts
  // before a, 10.md precedes 9.md because 1 sorts before 9, and apple.markdown precedes Apple.md
  // because ma sorts before md. Dot names drop out.
  auto r = list_dir_in(system_dir_lister(), t.str());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(names(*r),
            (std::vector<std::string>{"_x", "A", "b", "notes", "notes 2", "x.md", "10.md", "9.md",
                                      "apple.markdown", "Apple.md", "b.TXT", "c.mdown", "notes.MD"}));
  for (const auto& e : *r) {
    EXPECT_EQ(e.path, t.str() + "/" + e.name);
    EXPECT_EQ(e.is_dir, fs::is_directory(t.path() / e.name)) << e.name;
  }
}

TEST(ListDir, EqualKeysKeepTheListingOrder) {
  test::TempDir t;
  for (const char* f : {"b.md", "B.md", "a.md"}) put(t.path() / f, "");
  test::FakeLister lister;
  // b.md and B.md share one lowercased key, so only a stable sort returns them in the order set
  // here.
  lister.order[t.str()] = {"B.md", "b.md", "a.md"};
  EXPECT_EQ(names(*list_dir_in(lister, t.str())), (std::vector<std::string>{"a.md", "B.md", "b.md"}));
  lister.order[t.str()] = {"b.md", "B.md", "a.md"};
  EXPECT_EQ(names(*list_dir_in(lister, t.str())), (std::vector<std::string>{"a.md", "b.md", "B.md"}));
}

TEST(ListDir, LinksNamesAndPathForms) {
  test::TempDir t;
  fs::create_directory(t.path() / "real");
  fs::create_directory_symlink(t.path() / "real", t.path() / "link");
  fs::create_symlink(t.path() / "gone", t.path() / "dangling.md");
  fs::create_symlink(t.path() / "gone", t.path() / "dangling");
  put(t.path() / "bad\xFF.md", "");
  auto r = list_dir_in(system_dir_lister(), t.str() + "/");
  ASSERT_TRUE(r.ok());
  // A link to a folder counts as a folder. A broken link counts as a file, so it needs a Markdown
  // extension to stay: dangling.md is listed, dangling is not. The invalid byte FF becomes U+FFFD
  // in both name and path.
  const std::vector<DirEntry> expected = {
      {"link", t.str() + "/link", true},
      {"real", t.str() + "/real", true},
      {"bad\xEF\xBF\xBD.md", t.str() + "/bad\xEF\xBF\xBD.md", false},
      {"dangling.md", t.str() + "/dangling.md", false},
  };
  EXPECT_EQ(*r, expected);
}

TEST(ListDir, Failures) {
  test::TempDir t;
  put(t.path() / "file.md", "");
  fs::create_directory(t.path() / "empty");
  EXPECT_TRUE(list_dir_in(system_dir_lister(), t.str("empty"))->empty());
  EXPECT_EQ(list_dir_in(system_dir_lister(), "").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(list_dir_in(system_dir_lister(), t.str("missing")).error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(list_dir_in(system_dir_lister(), t.str("file.md")).error(), "Not a directory (os error 20)");
  // The explicit length 1 is needed: a plain literal would end at the NUL and append nothing.
  EXPECT_EQ(list_dir_in(system_dir_lister(), t.str("empty") + std::string("\0", 1)).error(), kNulInPath);
  // A listing that fails part way answers the error, not what came before.
  test::FakeLister lister;
  lister.read_error[t.str()] = EIO;
  EXPECT_EQ(list_dir_in(lister, t.str()).error(), "Input/output error (os error 5)");
}

TEST(ListDir, JsonThroughTheCommandChannel) {
  test::TempDir t;
  fs::create_directory(t.path() / "子目录");
  put(t.path() / "a\"b.md", "");
  test::TestApp app;
  auto r = test::call_command(app, "list_dir", {{"path", t.str()}});
  EXPECT_TRUE(r.ok);
  // The comparison is on raw text, so it also fixes the key order, the lack of spaces and that
  // non-ASCII names stay unescaped.
  EXPECT_EQ(r.text, "[{\"name\":\"子目录\",\"path\":\"" + t.str() +
                        "/子目录\",\"is_dir\":true},"
                        "{\"name\":\"a\\\"b.md\",\"path\":\"" +
                        t.str() + "/a\\\"b.md\",\"is_dir\":false}]");
  fs::create_directory(t.path() / "none");
  EXPECT_EQ(test::call_command(app, "list_dir", {{"path", t.str("none")}}).text, "[]");
}

}  // namespace

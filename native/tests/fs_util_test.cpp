#include "util/fs_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "files.h"
#include "test_app.h"
#include "util/os_error.h"

using namespace nibrel;
namespace fs = std::filesystem;

namespace {

using test::put;
using test::slurp;

TEST(OsError, SystemMessageAndCode) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EISDIR), "Is a directory (os error 21)");
  EXPECT_EQ(os_error_text(std::make_error_code(std::errc::not_a_directory)), "Not a directory (os error 20)");
  EXPECT_EQ(os_error(ENOSPC).text, "No space left on device (os error 28)");
}

TEST(Paths, NameExtensionParentJoin) {
  struct Case {
    const char* path;
    std::optional<std::string_view> name, ext;
    const char* parent;
  };
  const Case cases[] = {
      {"a/b.md", "b.md", "md", "a"},
      {"b.tar.gz", "b.tar.gz", "gz", ""},
      {"/x/.md", ".md", std::nullopt, "/x"},
      {"/x/g.", "g.", "", "/x"},
      {"/x/f", "f", std::nullopt, "/x"},
      {"/x/dir/", "dir", std::nullopt, "/x"},
      {"/a", "a", std::nullopt, "/"},
      {"a//b", "b", std::nullopt, "a"},
      {"..", std::nullopt, std::nullopt, ""},
      {"x/..", std::nullopt, std::nullopt, "x"},
      {"", std::nullopt, std::nullopt, ""},
      {"/", std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_name(c.path), c.name) << c.path;
    EXPECT_EQ(extension(c.path), c.ext) << c.path;
    EXPECT_EQ(parent_path(c.path), c.parent) << c.path;
  }
  EXPECT_EQ(name_extension("...") , "");
  EXPECT_EQ(join_path("/docs", "a.md"), "/docs/a.md");
  EXPECT_EQ(join_path("/docs/", "a.md"), "/docs/a.md");
  EXPECT_EQ(join_path("docs//", "a.md"), "docs//a.md");
  EXPECT_EQ(join_path("", "a.md"), "a.md");
  EXPECT_EQ(join_path("/docs", "/etc/x"), "/etc/x");
}

TEST(Paths, NulIsRefusedNotCut) {
  test::TempDir t;
  put(t.path() / "a", "x");
  const std::string cut = t.str("a") + std::string("\0.md", 4);
  EXPECT_EQ(check_path(cut).error(), kNulInPath);
  EXPECT_EQ(read_file(cut).error(), kNulInPath);
  EXPECT_EQ(write_file_in_place(cut, "y").error(), kNulInPath);
  EXPECT_EQ(replace_file(cut, "y").error(), kNulInPath);
  EXPECT_EQ(create_dirs(cut).error(), kNulInPath);
  EXPECT_EQ(slurp(t.path() / "a"), "x");
}

TEST(Dirs, CreateMissingAncestors) {
  test::TempDir t;
  EXPECT_TRUE(create_dirs(t.str("a/b/c")).ok());
  EXPECT_TRUE(fs::is_directory(t.path() / "a/b/c"));
  EXPECT_TRUE(create_dirs(t.str("a/b/c")).ok());
  EXPECT_TRUE(create_parent_dirs(t.str("p/q/file.bin")).ok());
  EXPECT_TRUE(fs::is_directory(t.path() / "p/q"));
  EXPECT_FALSE(fs::exists(t.path() / "p/q/file.bin"));
  EXPECT_TRUE(create_parent_dirs("file-without-folder").ok());
  put(t.path() / "f", "");
  EXPECT_EQ(create_dirs(t.str("f")).error(), "File exists (os error 17)");
  EXPECT_EQ(create_dirs(t.str("f/g")).error(), "Not a directory (os error 20)");
}

TEST(ReadFile, WholeFileAndFailures) {
  test::TempDir t;
  put(t.path() / "a.bin", std::string("x\0y", 3));
  EXPECT_EQ(*read_file(t.str("a.bin")), std::string("x\0y", 3));
  put(t.path() / "empty", "");
  EXPECT_EQ(*read_file(t.str("empty")), "");
  EXPECT_EQ(read_file(t.str("missing")).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_file(t.str("")).error(), "Is a directory (os error 21)");
  EXPECT_EQ(read_file(t.str("a.bin/x")).error(), "Not a directory (os error 20)");
  // A FIFO with no writer and a device are refused at once, never read.
  ASSERT_EQ(::mkfifo(t.str("pipe.md").c_str(), 0644), 0);
  EXPECT_EQ(read_file(t.str("pipe.md")).error(), kNotRegularFile);
  EXPECT_EQ(read_file("/dev/zero").error(), kNotRegularFile);
}

TEST(WriteFile, InPlaceAndExclusive) {
  test::TempDir t;
  EXPECT_TRUE(write_file_in_place(t.str("a"), "long content").ok());
  EXPECT_TRUE(write_file_in_place(t.str("a"), "short").ok());
  EXPECT_EQ(slurp(t.path() / "a"), "short");
  EXPECT_EQ(write_file_in_place("/dev/full", "x").error(), "No space left on device (os error 28)");
  EXPECT_EQ(write_file_in_place(t.str("no/a"), "x").error(), "No such file or directory (os error 2)");

  EXPECT_TRUE(write_new_file(t.str("n"), "1").ok());
  EXPECT_EQ(write_new_file(t.str("n"), "2").error(), "File exists (os error 17)");
  EXPECT_EQ(slurp(t.path() / "n"), "1");
  // A dangling link is a taken name: nothing is written through it.
  fs::create_symlink(t.path() / "elsewhere", t.path() / "link");
  EXPECT_EQ(write_new_file(t.str("link"), "3").error(), "File exists (os error 17)");
  EXPECT_FALSE(fs::exists(t.path() / "elsewhere"));
}

TEST(ReplaceFile, KeepsModeFollowsLinksLeavesNoTemporaryFile) {
  test::TempDir t;
  const fs::path doc = t.path() / "doc.md";
  EXPECT_TRUE(replace_file(doc.string(), "first").ok());
  EXPECT_EQ(slurp(doc), "first");
  ::chmod(doc.c_str(), 0640);
  EXPECT_TRUE(replace_file(doc.string(), "second").ok());
  EXPECT_EQ(slurp(doc), "second");
  struct stat st;
  ::stat(doc.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  fs::create_symlink("doc.md", t.path() / "alias.md");
  EXPECT_TRUE(replace_file((t.path() / "alias.md").string(), "via link").ok());
  EXPECT_TRUE(fs::is_symlink(t.path() / "alias.md"));
  EXPECT_EQ(slurp(doc), "via link");

  // A file with a second name is written in place, so both names see it.
  fs::create_hard_link(doc, t.path() / "twin.md");
  EXPECT_TRUE(replace_file(doc.string(), "both").ok());
  EXPECT_EQ(slurp(t.path() / "twin.md"), "both");
  EXPECT_TRUE(replace_file(doc.string(), "").ok());
  EXPECT_EQ(fs::file_size(t.path() / "twin.md"), 0u);

  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(t.path())) ++entries;
  EXPECT_EQ(entries, 3);

  EXPECT_EQ(replace_file(t.str("missing/doc.md"), "x").error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(t.path() / "missing"));
  EXPECT_EQ(replace_file(t.str(""), "x").error(), "Is a directory (os error 21)");
  EXPECT_EQ(replace_file("/dev/full", "x").error(), "No space left on device (os error 28)");
}

// A full disk while saving keeps the old content. Needs a small tmpfs,
// which root can mount; elsewhere the test is skipped.
TEST(ReplaceFile, FullDiskKeepsTheOldContent) {
  test::TempDir t;
  const fs::path mnt = t.path() / "small";
  test::SmallDisk disk(mnt);
  if (!disk.ok()) GTEST_SKIP() << "cannot mount a tmpfs";
  const fs::path doc = mnt / "doc.md";
  put(doc, "old content");
  const std::string big(200 * 1024, 'x');
  Status s = replace_file(doc.string(), big);
  EXPECT_EQ(s.error(), "No space left on device (os error 28)");
  EXPECT_EQ(slurp(doc), "old content");
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(mnt)) ++entries;
  EXPECT_EQ(entries, 1);
  // The in-place road (a hard-linked file) claims its room first.
  fs::create_hard_link(doc, mnt / "twin.md");
  EXPECT_EQ(replace_file(doc.string(), big).error(), "No space left on device (os error 28)");
  EXPECT_EQ(slurp(doc), "old content");
}

}  // namespace

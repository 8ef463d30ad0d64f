#include "util/fs_util.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <vector>

#include "files.h"
#include "test_app.h"
#include "util/os_error.h"
#include "util/temp_file.h"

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
      {"a/b.md", "b.md", "md", "a"},          {"b.tar.gz", "b.tar.gz", "gz", ""},
      {"/x/.md", ".md", std::nullopt, "/x"},  {"/x/g.", "g.", "", "/x"},
      {"/x/f", "f", std::nullopt, "/x"},      {"/x/dir/", "dir", std::nullopt, "/x"},
      {"/a", "a", std::nullopt, "/"},         {"a//b", "b", std::nullopt, "a"},
      {"..", std::nullopt, std::nullopt, ""}, {"x/..", std::nullopt, std::nullopt, "x"},
      {"", std::nullopt, std::nullopt, ""},   {"/", std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_name(c.path), c.name) << c.path;
    EXPECT_EQ(extension(c.path), c.ext) << c.path;
    EXPECT_EQ(parent_path(c.path), c.parent) << c.path;
  }
  EXPECT_EQ(name_extension("..."), "");
  EXPECT_EQ(join_path("/docs", "a.md"), "/docs/a.md");
  EXPECT_EQ(join_path("/docs/", "a.md"), "/docs/a.md");
  EXPECT_EQ(join_path("docs//", "a.md"), "docs//a.md");
  EXPECT_EQ(join_path("", "a.md"), "a.md");
  EXPECT_EQ(join_path("/docs", "/etc/x"), "/etc/x");
}

TEST(Paths, ASavedNameWithoutExtensionGetsTheFilters) {
  test::TempDir dir;
  test::put(dir.path() / "taken.md", "old");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling.md");
  const struct {
    std::string chosen, ext, answer;
  } cases[] = {
      {"notes", "md", "notes.md"},
      {"笔记", "md", "笔记.md"},
      {"notes.txt", "md", "notes.txt"},
      {".hidden", "md", ".hidden"},
      {"notes", "", "notes"},
      // A file (or a link, even a broken one) of the longer name is never replaced unasked.
      {"taken", "md", "taken"},
      {"dangling", "md", "dangling"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(with_default_extension(dir.str(c.chosen), c.ext), dir.str(c.answer)) << c.chosen;
  EXPECT_EQ(with_default_extension("/a.b/notes", "md"), "/a.b/notes.md");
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

// The id of a process that has ended.
pid_t gone_pid() {
  const pid_t p = ::fork();
  if (p == 0) ::_exit(0);
  ::waitpid(p, nullptr, 0);
  return p;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Only our own temporary files, by their exact pattern, and only those of
// a process that is gone.
TEST(StaleTemps, SavesRemoveOnlyOursOfGoneProcesses) {
  test::TempDir t;
  const std::string gone = std::to_string(gone_pid()), live = std::to_string(::getppid()),
                    self = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool gone_after_save;     // a save of doc.md removes it
    bool gone_after_publish;  // publish_new_file in that folder removes it
  };
  const Case cases[] = {
      {".doc.md." + gone + "-12-3.tmp", true, true},     {".doc.md." + live + "-12-3.tmp", false, false},
      {".doc.md." + self + "-12-3.tmp", false, false},   {".other.md." + gone + "-12-3.tmp", false, true},
      {".doc.md." + gone + "-12-3.tmp.x", false, false}, {".doc.md." + gone + "-12.tmp", false, false},
      {".doc.md." + gone + "-1x-3.tmp", false, false},   {"doc.md." + gone + "-12-3.tmp", false, false},
      {".." + gone + "-12-3.tmp", false, false},
  };
  for (const auto& c : cases) put(t.path() / c.name, "left over");
  fs::create_directory(t.path() / (".doc.md." + gone + "-9-9.tmp"));
  put(t.path() / "doc.md", "old");
  ASSERT_TRUE(replace_file(t.str("doc.md"), "new").ok());
  for (const auto& c : cases) EXPECT_EQ(!fs::exists(t.path() / c.name), c.gone_after_save) << c.name;
  auto name = publish_new_file(t.str(), "x", [](std::uint64_t i) { return std::to_string(i) + ".md"; });
  ASSERT_TRUE(name.ok());
  for (const auto& c : cases) EXPECT_EQ(!fs::exists(t.path() / c.name), c.gone_after_publish) << c.name;
  EXPECT_TRUE(fs::is_directory(t.path() / (".doc.md." + gone + "-9-9.tmp")));
}

TEST(StaleTemps, TheTemporaryFolderAtStart) {
  test::TempDir t;
  const char* old_tmpdir = std::getenv("TMPDIR");
  const std::string saved = old_tmpdir ? old_tmpdir : "";
  ::setenv("TMPDIR", t.str().c_str(), 1);
  const std::string gone = std::to_string(gone_pid()), live = std::to_string(::getppid());
  const std::pair<std::string, bool> cases[] = {
      {"nibrel-export-" + gone + "-abcdefABCD12.md", true},
      {"nibrel-upload-" + gone + "-abcdefABCD12.png", true},
      {"nibrel-export-" + live + "-abcdefABCD12.md", false},
      {"nibrel-export-" + gone + "-abcdefABCD1.md", false},
      {"nibrel-export-" + gone + "-abcdefABCD12", false},
      {"nibrel-upload-" + gone + "-abcdefABCD12.p-g", false},
      {"nibrel-other-" + gone + "-abcdefABCD12.md", false},
      {"nibrel-export--abcdefABCD12.md", false},
  };
  for (const auto& [n, removed] : cases) put(t.path() / n, "x");
  auto live_file = TempFile::create(kExportTempPrefix, ".md", "in use");
  ASSERT_TRUE(live_file.ok());
  remove_stale_temp_files();
  if (old_tmpdir)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  for (const auto& [n, removed] : cases) EXPECT_EQ(!fs::exists(t.path() / n), removed) << n;
  EXPECT_TRUE(fs::exists(live_file->path()));
}

// A POSIX access ACL in the form the system stores it: entries of tag,
// permissions and id after a version number.
std::string acl_value(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
  std::string out;
  const auto put_le = [&out](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  put_le(2, 4);
  for (const auto& [tag, perm, id] : entries) {
    put_le(tag, 2);
    put_le(perm, 2);
    put_le(id, 4);
  }
  return out;
}

std::optional<std::string> xattr(const fs::path& p, const char* name) {
  char buf[256];
  const ssize_t n = ::getxattr(p.c_str(), name, buf, sizeof buf);
  if (n < 0) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

TEST(ReplaceFile, KeepsExtendedAttributesAndTheAcl) {
  test::TempDir t;
  const fs::path doc = t.path() / "doc.md";
  put(doc, "old");
  if (::setxattr(doc.c_str(), "user.nibrel.tag", "42", 2, 0) != 0)
    GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
  constexpr std::uint32_t kNoId = UINT32_MAX;
  // Owner rw, user 4242 r, group r, mask r, others nothing.
  const std::string acl =
      acl_value({{1, 6, kNoId}, {2, 4, 4242}, {4, 4, kNoId}, {0x10, 4, kNoId}, {0x20, 0, kNoId}});
  const bool acls = ::setxattr(doc.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  const auto before = fs::status(doc).permissions();
  struct stat st0, st1;
  ::stat(doc.c_str(), &st0);
  ASSERT_TRUE(replace_file(doc.string(), "new").ok());
  ::stat(doc.c_str(), &st1);
  EXPECT_NE(st0.st_ino, st1.st_ino);  // a new file took the name
  EXPECT_EQ(slurp(doc), "new");
  EXPECT_EQ(xattr(doc, "user.nibrel.tag"), "42");
  EXPECT_EQ(fs::status(doc).permissions(), before);
  if (!acls) GTEST_SKIP() << "no ACLs here";
  EXPECT_EQ(xattr(doc, "system.posix_acl_access"), acl);

  // A file without an ACL in a folder whose default ACL a new file would
  // take stays without one.
  const fs::path dir = t.path() / "shared";
  fs::create_directory(dir);
  put(dir / "plain.md", "old");
  ::chmod((dir / "plain.md").c_str(), 0644);
  const std::string dflt =
      acl_value({{1, 7, kNoId}, {2, 7, 4242}, {4, 5, kNoId}, {0x10, 7, kNoId}, {0x20, 5, kNoId}});
  ASSERT_EQ(::setxattr(dir.c_str(), "system.posix_acl_default", dflt.data(), dflt.size(), 0), 0);
  ASSERT_TRUE(replace_file((dir / "plain.md").string(), "new").ok());
  EXPECT_EQ(xattr(dir / "plain.md", "system.posix_acl_access"), std::nullopt);
  EXPECT_EQ(fs::status(dir / "plain.md").permissions(), fs::perms(0644));
}

// Ids of no one on the machine for the owners of shared files: only root
// can hand files to them, so these tests run as root and are skipped
// elsewhere. Alice owns the files, Bob saves them; both are in the team.
constexpr uid_t kAlice = 64301;
constexpr uid_t kBob = 64302;
constexpr gid_t kTeam = 64300;

// Runs `fn` in a child process as `uid` with the groups `groups` (the first
// the primary one); answers its error text, "" when it succeeded.
std::string as_user(uid_t uid, std::vector<gid_t> groups, const std::function<Status()>& fn) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string text = "cannot become the user";
    if (::setgroups(groups.size(), groups.data()) == 0 && ::setgid(groups.front()) == 0 &&
        ::setuid(uid) == 0) {
      const Status s = fn();
      text = s ? "" : s.error();
    }
    [[maybe_unused]] ssize_t w = ::write(fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return out;
}

struct Owned {
  uid_t uid;
  gid_t gid;
  ino_t ino;
};
Owned owner_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return {st.st_uid, st.st_gid, st.st_ino};
}

// Another member's save of a file in a shared folder (setgid, group
// writable) and in a sticky folder like /tmp keeps the file's owner and
// group: the file is written in place, its old content kept first.
TEST(ReplaceFile, AnotherUsersFileKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users";
  test::TempDir t;
  ::chmod(t.str().c_str(), 0755);
  struct Case {
    const char* folder;
    mode_t folder_mode;
    mode_t file_mode;
  };
  for (const Case c : {Case{"shared", 02775, 0664}, Case{"sticky", 01777, 0666}}) {
    SCOPED_TRACE(c.folder);
    const fs::path dir = t.path() / c.folder;
    fs::create_directory(dir);
    ASSERT_EQ(::chown(dir.c_str(), c.folder_mode & S_ISVTX ? 0 : kAlice, kTeam), 0);
    ::chmod(dir.c_str(), c.folder_mode);
    const fs::path doc = dir / "doc.md";
    put(doc, "old");
    ASSERT_EQ(::chown(doc.c_str(), kAlice, kTeam), 0);
    ::chmod(doc.c_str(), c.file_mode);
    const Owned before = owner_of(doc);
    const std::string error = as_user(kBob, {kTeam}, [&] {
      return replace_file(doc.string(), "new from bob", [&](const std::string& target) {
        return target == doc.string() ? ok() : err("the backup was asked for " + target);
      });
    });
    EXPECT_EQ(error, "");
    EXPECT_EQ(slurp(doc), "new from bob");
    const Owned after = owner_of(doc);
    EXPECT_EQ(after.uid, kAlice);
    EXPECT_EQ(after.gid, kTeam);
    EXPECT_EQ(after.ino, before.ino);
    EXPECT_EQ(fs::status(doc).permissions(), fs::perms(c.file_mode));
    EXPECT_EQ(names_in(dir), std::set<std::string>{"doc.md"});
    // When the old content cannot be kept first, the file is not touched.
    EXPECT_EQ(as_user(kBob, {kTeam},
                      [&] {
                        return replace_file(doc.string(), "lost",
                                            [](const std::string&) { return err("no backup"); });
                      }),
              "no backup");
    EXPECT_EQ(slurp(doc), "new from bob");
  }

  // A member's own file in the shared folder keeps the group, also when it
  // is not the folder's: the rename road gives the new file the old group.
  const fs::path own = t.path() / "shared" / "bob.md";
  put(own, "old");
  ASSERT_EQ(::chown(own.c_str(), kBob, kBob), 0);
  ::chmod(own.c_str(), 0644);
  EXPECT_EQ(as_user(kBob, {kBob, kTeam}, [&] { return replace_file(own.string(), "new"); }), "");
  EXPECT_EQ(owner_of(own).gid, kBob);
  EXPECT_EQ(slurp(own), "new");
}

// A file mounted on another name cannot be renamed over: it is written in
// place, whole (a copy's source is read again from its start).
TEST(ReplaceFile, BindMountedFileIsWrittenInPlace) {
  test::TempDir t;
  const fs::path src = t.path() / "real.md";
  const fs::path mounted = t.path() / "mounted.md";
  put(src, "old");
  put(mounted, "");
  if (::mount(src.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "cannot bind-mount a file: " << std::strerror(errno);
  EXPECT_TRUE(replace_file(mounted.string(), "new").ok());
  EXPECT_EQ(slurp(src), "new");
  const std::string big(300 * 1024, 'b');
  put(t.path() / "big.md", big);
  EXPECT_TRUE(copy_file_contents(t.str("big.md"), mounted.string()).ok());
  EXPECT_EQ(slurp(src), big);
  ::umount2(mounted.c_str(), MNT_DETACH);
  EXPECT_EQ(names_in(t.path()), (std::set<std::string>{"big.md", "mounted.md", "real.md"}));
}

TEST(PublishNewFile, PassesOverTakenNamesAndLeavesNoTemporaryFile) {
  test::TempDir t;
  put(t.path() / "0.md", "taken");
  fs::create_symlink(t.path() / "elsewhere", t.path() / "1.md");
  fs::create_directory(t.path() / "2.md");
  auto name = publish_new_file(t.str(), "text", [](std::uint64_t i) { return std::to_string(i) + ".md"; });
  ASSERT_TRUE(name.ok()) << name.error();
  EXPECT_EQ(*name, "3.md");
  EXPECT_EQ(slurp(t.path() / "3.md"), "text");
  EXPECT_EQ(slurp(t.path() / "0.md"), "taken");
  EXPECT_FALSE(fs::exists(t.path() / "elsewhere"));
  EXPECT_EQ(names_in(t.path()), (std::set<std::string>{"0.md", "1.md", "2.md", "3.md"}));
  EXPECT_EQ(publish_new_file(t.str("missing"), "x", [](std::uint64_t) { return std::string("a"); }).error(),
            "No such file or directory (os error 2)");
}

}  // namespace

/*
 * Runs the functions behind the document commands against real files and compares exact bytes,
 * error texts and file metadata. Every test works in its own temporary folder, usually sets up a
 * file, link or pipe with system calls, calls a function in `bodies`, then looks at the disk
 * again. Functions that keep history also take a `TestApp`, whose `data_dir` decides where
 * versions go and can be changed in the middle of a test. Some tests repeat a call through
 * `test::call_command` to pin the JSON text that a command answers. Error texts are compared
 * whole, so a change of wording fails here too.
 */
#include "services/documents.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "channel.h"
#include "files.h"
#include "services/textpack.h"
#include "services/versions.h"
#include "test_app.h"
#include "util/base64.h"
#include "util/fs_util.h"
#include "util/text_util.h"

using namespace nibrel;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using test::put;
using test::slurp;

// The text for ENOENT with its number; reads, writes, copies and opening all have to report a
// missing path in exactly these words.
const std::string kNoEnt = "No such file or directory (os error 2)";

TEST(ReadTextFile, AnswersTheTextUnchanged) {
  test::TempDir t;
  // The last entry gives its length, 3, because a plain literal would end at the zero byte and
  // test only "a".
  const std::pair<std::string, std::string> files[] = {
      {"empty.md", ""},
      {"bom.md", "\xEF\xBB\xBF# title"},
      {"crlf.md", "a\r\nb\r\n"},
      {"nul.md", std::string("a\0b", 3)},
  };
  // The byte order mark, the CRLF endings and the NUL must all come back, so an editor that saves
  // what it read changes nothing.
  for (const auto& [name, bytes] : files) {
    put(t.path() / name, bytes);
    auto r = bodies::read_text_file(t.str(name));
    ASSERT_TRUE(r.ok()) << name;
    EXPECT_EQ(*r, bytes) << name;
  }
}

TEST(ReadTextFile, Failures) {
  test::TempDir t;
  // The byte 0xFF can occur nowhere in UTF-8, so the good text before it must not come back as a
  // partial answer.
  put(t.path() / "bad.md", "valid text, then \xFF");
  ::mkfifo(t.str("pipe.md").c_str(), 0644);
  // The path below bad.md fails because a file stands where a folder is needed, and the last path
  // names an existing file up to its NUL, so cutting it there would give the wrong error.
  const std::pair<std::string, std::string> cases[] = {
      {t.str("bad.md"), "stream did not contain valid UTF-8"},
      {t.str("missing.md"), kNoEnt},
      {t.str(), "Is a directory (os error 21)"},
      {t.str("bad.md/x"), "Not a directory (os error 20)"},
      {t.str("pipe.md"), kNotRegularFile},  // answered at once, never waits for a writer
      {t.str("bad.md") + std::string("\0.txt", 5), kNulInPath},
  };
  for (const auto& [path, text] : cases) EXPECT_EQ(bodies::read_text_file(path).error(), text) << path;
}

// A text the page could not receive is refused unread (the files are sparse):
// the same clear text for a document, a version and the recovery record.
TEST(ReadTextFile, TooLargeForThePageIsRefusedUnread) {
  test::TestApp app;
  const auto sparse = [](const fs::path& p, std::uintmax_t size) {
    // Writes one byte, closes the stream at the end of its block, then stretches the file. The
    // rest is a hole that reads as zeros, so a file over the limit takes almost no disk space.
    fs::create_directories(p.parent_path());
    { std::ofstream(p).put('a'); }
    fs::resize_file(p, size);
  };
  const std::string big = app.tmp.str("big.md");
  sparse(big, kMaxPageAnswerBytes + 1);
  // One byte over the limit already shows as 1001 MB: the size is rounded up, so the message never
  // gives a size equal to the limit it exceeds.
  EXPECT_EQ(bodies::read_text_file(big).error(), "内容过大（1001 MB），超过页面一次能接收的上限（1000 MB）");
  // Plants a version file directly in the document's version folder; its file name, 5.md, is the
  // id that `read_version` takes.
  sparse(*versions_dir(app, big) + "/5.md", kMaxPageAnswerBytes + 1);
  EXPECT_EQ(bodies::read_version(app, big, "5.md").error(), too_large_for_page(kMaxPageAnswerBytes + 1));
  // The size is computed in a wide type, since 3 << 30 does not fit a 32-bit int. It gives 3072
  // MB, so a megabyte here is 1024 * 1024 bytes.
  sparse(*app.data_dir / "recovery.json", std::uintmax_t{3} << 30);
  EXPECT_EQ(test::call_command(app, "read_recovery", json::object()).text,
            "内容过大（3072 MB），超过页面一次能接收的上限（1000 MB）");
  // Below the limit the file is read as before.
  sparse(big, 1 << 20);
  // The file is now one byte and a run of zeros; zeros are valid UTF-8, so only the size could
  // have refused it.
  EXPECT_TRUE(bodies::read_text_file(big).ok());
}

TEST(WriteTextFile, WritesExactBytesAndCreatesNoFolder) {
  test::TempDir t;
  test::TestApp app;
  const fs::path doc = t.path() / "doc.md";
  ASSERT_TRUE(bodies::write_text_file(app, doc.string(), "line 1\r\n中文\n").ok());
  EXPECT_EQ(slurp(doc), "line 1\r\n中文\n");
  // Empty text must cut the existing file to nothing, not count as nothing to write.
  ASSERT_TRUE(bodies::write_text_file(app, doc.string(), "").ok());
  EXPECT_EQ(fs::file_size(doc), 0u);
  ASSERT_TRUE(bodies::write_text_file(app, t.str("new.md"), "").ok());
  EXPECT_EQ(fs::file_size(t.path() / "new.md"), 0u);

  // Unlike `write_binary_file` and `copy_file`, a text save makes no missing folders, and a failed
  // save must not leave the first of them behind.
  EXPECT_EQ(bodies::write_text_file(app, t.str("no/such/doc.md"), "x").error(), kNoEnt);
  EXPECT_FALSE(fs::exists(t.path() / "no"));
  // /dev/full opens normally and fails on writing, so this checks that an error after the open
  // still reaches the caller.
  EXPECT_EQ(bodies::write_text_file(app, "/dev/full", "x").error(), "No space left on device (os error 28)");
  // A NUL never cuts the path short: "doc.md\0.bak" does not write doc.md.
  put(doc, "kept");
  EXPECT_EQ(bodies::write_text_file(app, doc.string() + std::string("\0.bak", 5), "lost").error(),
            kNulInPath);
  // The failed call must leave the file that the shortened path would have named as it was.
  EXPECT_EQ(slurp(doc), "kept");
}

TEST(WriteTextFile, SaveKeepsModeAndWritesThroughLinks) {
  test::TempDir t;
  test::TestApp app;
  const fs::path doc = t.path() / "doc.md";
  put(doc, "old");
  ::chmod(doc.c_str(), 0600);
  fs::create_symlink(doc, t.path() / "link.md");
  // Renaming a new file over link.md would turn the link into a plain file and leave doc.md with
  // "old"; the next two checks rule out both.
  ASSERT_TRUE(bodies::write_text_file(app, t.str("link.md"), "new").ok());
  EXPECT_TRUE(fs::is_symlink(t.path() / "link.md"));
  EXPECT_EQ(slurp(doc), "new");
  struct stat st;
  ::stat(doc.c_str(), &st);
  // A save that puts a fresh file in place must carry the mode over, or a private document could
  // become readable by others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A file with a second name is written in place; its old text goes into
// the document's history first, so a crash part way loses nothing.
TEST(WriteTextFile, HardLinkedFileKeepsItsOldTextInTheHistoryFirst) {
  test::TestApp app;
  const fs::path doc = app.tmp.path() / "doc.md";
  const std::string path = doc.string();
  put(doc, "old");
  fs::create_hard_link(doc, app.tmp.path() / "twin.md");
  ASSERT_TRUE(bodies::write_text_file(app, path, "new").ok());
  // The twin shows the new text only if the shared inode was written; a rename would have split
  // the two names and left "old" here.
  EXPECT_EQ(slurp(app.tmp.path() / "twin.md"), "new");
  auto versions = bodies::list_versions(app, path);
  ASSERT_EQ(versions->size(), 1u);
  // The version holds the text from before the save, not the text just saved.
  EXPECT_EQ(*bodies::read_version(app, path, versions->front().id), "old");
  // The same text again: nothing to keep.
  ASSERT_TRUE(bodies::write_text_file(app, path, "new").ok());
  // Still one version: the second save found the same text on disk and added no copy.
  EXPECT_EQ(bodies::list_versions(app, path)->size(), 1u);
  // When the old text cannot be kept, the file is not touched.
  app.data_dir.reset();
  // With no data folder there is nowhere to keep the old text, so the save stops before it touches
  // the file. The prefix tells the user that the backup failed, not the write itself.
  EXPECT_EQ(bodies::write_text_file(app, path, "newer").error(),
            std::string(bodies::kBackupFailed) + kNoAppDataDir);
  EXPECT_EQ(slurp(doc), "new");
  // A data folder that cannot be made: the error names the backup first.
  put(app.tmp.path() / "not-a-folder", "");
  // The parent is a regular file, so making the data folder fails with ENOTDIR, a different cause
  // behind the same prefix.
  app.data_dir = app.tmp.path() / "not-a-folder" / "appdata";
  EXPECT_EQ(bodies::write_text_file(app, path, "newer").error(),
            std::string(bodies::kBackupFailed) + "Not a directory (os error 20)");
  EXPECT_EQ(slurp(doc), "new");
  // A file with one name is renamed over and needs no copy.
  app.data_dir = app.tmp.path() / "appdata";
  put(app.tmp.path() / "plain.md", "old");
  ASSERT_TRUE(bodies::write_text_file(app, app.tmp.str("plain.md"), "new").ok());
  // The data folder works again at this point, so an empty list means that no copy was made, not
  // that none could be stored.
  EXPECT_TRUE(bodies::list_versions(app, app.tmp.str("plain.md"))->empty());
}

TEST(WriteBinaryFile, DecodesFirstThenCreatesFolders) {
  test::TempDir t;
  ASSERT_TRUE(bodies::write_binary_file(t.str("a/b/img.png"), "AAEC/w==").ok());
  // "AAEC" decodes to 00 01 02 and "/w==" to the single byte FF. The expected string gives its
  // length because it starts with a zero byte.
  EXPECT_EQ(slurp(t.path() / "a/b/img.png"), std::string("\x00\x01\x02\xFF", 4));
  ASSERT_TRUE(bodies::write_binary_file(t.str("c/empty.bin"), "").ok());
  EXPECT_EQ(fs::file_size(t.path() / "c/empty.bin"), 0u);

  // "Zg" lacks its "==". In the other two, 10 is the byte value of the newline and the offset
  // counts from zero: four characters stand before it in "Zm9v", eight in "Zm9vYg==".
  const std::pair<const char*, const char*> bad[] = {
      {"Zg", "Invalid padding"},
      {"Zm9v\n", "Invalid symbol 10, offset 4."},
      {"Zm9vYg==\n", "Invalid symbol 10, offset 8."},
  };
  for (const auto& [data, text] : bad) {
    EXPECT_EQ(bodies::write_binary_file(t.str("x/y/z.bin"), data).error(), text);
    // No folder x may appear: the data is decoded in full before the disk is touched.
    EXPECT_FALSE(fs::exists(t.path() / "x"));
  }
  put(t.path() / "file", "");
  // Empty data decodes without error, so this failure comes from making folders below a regular
  // file.
  EXPECT_EQ(bodies::write_binary_file(t.str("file/sub/z.bin"), "").error(), "Not a directory (os error 20)");
  EXPECT_EQ(bodies::write_binary_file("/dev/full", "Zm9v").error(), "No space left on device (os error 28)");
}

TEST(ReadImageDataUrl, MimeTypeByExtensionOnly) {
  test::TempDir t;
  // Letter case is ignored and only the last extension counts, so m.png.txt is unknown. A name
  // that is just ".png" has no extension at all.
  const std::pair<const char*, const char*> cases[] = {
      {"a.png", "image/png"},
      {"b.JPG", "image/jpeg"},
      {"c.JPEG", "image/jpeg"},
      {"d.Jpg", "image/jpeg"},
      {"e.gif", "image/gif"},
      {"f.webp", "image/webp"},
      {"g.svg", "image/svg+xml"},
      {"h.bmp", "image/bmp"},
      {"i.avif", "image/avif"},
      {".png", "application/octet-stream"},
      {"j.", "application/octet-stream"},
      {"k", "application/octet-stream"},
      {"l.tiff", "application/octet-stream"},
      {"m.png.txt", "application/octet-stream"},
  };
  for (const auto& [name, mime] : cases) {
    put(t.path() / name, "");
    // The files are empty, so the whole answer is the header with nothing after the comma.
    EXPECT_EQ(*bodies::read_image_data_url(t.str(name)), std::string("data:") + mime + ";base64,") << name;
  }
  put(t.path() / "real.jpg", "\x89PNG");  // the content plays no part
  EXPECT_EQ(*bodies::read_image_data_url(t.str("real.jpg")), "data:image/jpeg;base64,iVBORw==");
  // The same payload as above without the data URL header.
  EXPECT_EQ(*bodies::read_file_base64(t.str("real.jpg")), "iVBORw==");
  EXPECT_EQ(bodies::read_image_data_url(t.str("none.png")).error(), kNoEnt);
  EXPECT_EQ(bodies::read_file_base64(t.str("none.png")).error(), kNoEnt);
}

// The picture shown through the local-file scheme is refused wherever its
// data URL would be, with the same text, and is never read for it.
TEST(ImageSource, RefusedWhereTheDataUrlIs) {
  test::TempDir t;
  put(t.path() / "pic.png", "\x89PNG");
  fs::create_directory(t.path() / "folder.png");
  ::mkfifo(t.str("pipe.png").c_str(), 0644);
  fs::create_symlink(t.path() / "none.png", t.path() / "dangling.png");
  // A missing file, a folder, a pipe, a link to nothing, a path below a file and a path with a
  // NUL: the folder, the pipe and the link carry a .png name, so the name alone must not let them
  // pass.
  const std::string refused[] = {t.str("none.png"),      t.str("folder.png"),
                                 t.str("pipe.png"),      t.str("dangling.png"),
                                 t.str("pic.png/x.png"), t.str("pic.png") + std::string("\0.png", 5)};
  for (const auto& path : refused) {
    const auto data_url = bodies::read_image_data_url(path);
    ASSERT_FALSE(data_url.ok()) << path;
    const auto source = bodies::image_source(path);
    ASSERT_FALSE(source.ok()) << path;
    // The two functions are compared with each other, not with fixed texts, so they cannot drift
    // apart.
    EXPECT_EQ(source.error(), data_url.error()) << path;
  }
  // Any extension is shown, as a data URL of unknown type is.
  put(t.path() / "notes.txt", "text");
  EXPECT_TRUE(bodies::image_source(t.str("notes.txt")).ok());
}

// The page's channel refuses an answer longer than kMaxPageAnswerBytes: the
// data URL in quotes. The files are sparse.
TEST(ImageSource, RefusedWhenTheDataUrlWouldNotReachThePage) {
  test::TempDir t;
  const auto sized = [&](const std::string& name, std::uint64_t size) {
    { std::ofstream(t.path() / name).put('a'); }
    fs::resize_file(t.path() / name, size);
    return t.str(name);
  };
  // The quotes and "data:", the type, ";base64,": the Base64 fills the rest
  // exactly for one type and leaves a byte for the other.
  const std::pair<const char*, std::uint64_t> frames[] = {{"png", 2 + 5 + 9 + 8}, {"jpg", 2 + 5 + 10 + 8}};
  for (const auto& [ext, frame] : frames) {
    // Base64 turns 3 bytes into 4 characters, so the largest file is a whole number of such
    // groups. With a limit of 100 and a frame of 24, 76 / 4 * 3 gives 57 bytes.
    const std::uint64_t largest = (kMaxPageAnswerBytes - frame) / 4 * 3;
    EXPECT_TRUE(bodies::image_source(sized(std::string("fits.") + ext, largest)).ok()) << ext;
    // One more byte opens another group of four characters. In the small example, 58 bytes need
    // (57 / 3 + 1) * 4 = 80, and with the frame 104, over the limit of 100.
    EXPECT_EQ(bodies::image_source(sized(std::string("over.") + ext, largest + 1)).error(),
              too_large_for_page(frame + (largest / 3 + 1) * 4))
        << ext;
  }
}

TEST(ImageSource, RealPathAndAVersionThatFollowsTheFile) {
  test::TempDir t;
  fs::create_directory(t.path() / "d");
  put(t.path() / "d/pic.png", "first");
  fs::create_symlink(t.path() / "d", t.path() / "link");
  // Taken with `canonical` because the temporary folder may itself lie behind a link.
  const std::string real = fs::canonical(t.path() / "d/pic.png").string();
  for (const auto& path : {t.str("d/pic.png"), t.str("link/pic.png"), t.str("d/../link/./pic.png")})
    EXPECT_EQ(bodies::image_source(path)->path, real) << path;
  // A relative path (an untitled document's) is taken against the current folder.
  const fs::path cwd = fs::current_path();
  // The current folder belongs to the whole process, so it is put back right after the call,
  // before anything is checked.
  fs::current_path(t.path());
  const auto relative = bodies::image_source("d/pic.png");
  fs::current_path(cwd);
  EXPECT_EQ(relative->path, real);

  const auto version = [&] { return bodies::image_source(t.str("d/pic.png"))->version; };
  const std::string first = version();
  // Without a change the version must stay equal, or the page would load the picture again each
  // time.
  EXPECT_EQ(version(), first);
  // The same size with the old times put back (as a copy that keeps them):
  // the status time still moves (file times step by a clock tick: one passes).
  struct stat st;
  ::stat(t.str("d/pic.png").c_str(), &st);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // "other" has five bytes like "first", and both settable times are restored below, so neither
  // size nor modification time gives the change away.
  put(t.path() / "d/pic.png", "other");
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(AT_FDCWD, t.str("d/pic.png").c_str(), times, 0);
  const std::string rewritten = version();
  EXPECT_NE(rewritten, first);
  // Replaced by a rename.
  put(t.path() / "new.png", "other");
  fs::rename(t.path() / "new.png", t.path() / "d/pic.png");
  // The name now leads to another inode, with the same bytes as before.
  EXPECT_NE(version(), rewritten);

  test::TestApp app;
  const auto answer = test::call_command(app, "image_source", {{"path", t.str("link/pic.png")}});
  EXPECT_TRUE(answer.ok);
  // Compared as parsed JSON, so the order of the keys does not matter here.
  EXPECT_EQ(json::parse(answer.text), (json{{"path", real}, {"version", version()}}));
}

TEST(CopyFile, ReplacesAndCreatesFolders) {
  test::TempDir t;
  put(t.path() / "src.png", "image bytes");
  ::chmod(t.str("src.png").c_str(), 0640);
  // Longer than the source, so a copy that failed to cut the old file would leave a visible tail.
  put(t.path() / "old.png", "a much longer old file");
  ASSERT_TRUE(bodies::copy_file(t.str("src.png"), t.str("old.png")).ok());
  EXPECT_EQ(slurp(t.path() / "old.png"), "image bytes");
  ASSERT_TRUE(bodies::copy_file(t.str("src.png"), t.str("assets/new/x.png")).ok());
  EXPECT_EQ(slurp(t.path() / "assets/new/x.png"), "image bytes");
  struct stat st;
  ::stat(t.str("assets/new/x.png").c_str(), &st);
  // The mode comes from the source, 0640, not from the defaults for a new file.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  EXPECT_EQ(bodies::copy_file(t.str("missing.png"), t.str("d1/d2/x.png")).error(), kNoEnt);
  // The folders stay although the copy failed: they are made before the missing source is noticed.
  EXPECT_TRUE(fs::is_directory(t.path() / "d1/d2"));
  ::mkfifo(t.str("pipe").c_str(), 0644);
  EXPECT_EQ(bodies::copy_file(t.str("pipe"), t.str("p.png")).error(), kNotRegularFile);
}

TEST(CopyFile, OntoItselfNeverCutsTheFile) {
  test::TempDir t;
  fs::create_directory(t.path() / "d");
  put(t.path() / "d/img.png", "precious");
  fs::create_hard_link(t.path() / "d/img.png", t.path() / "hard.png");
  fs::create_symlink(t.path() / "d/img.png", t.path() / "soft.png");
  // The first three differ only in spelling. The hard link has a path of its own, so only
  // comparing the files themselves, not their paths, can tell that it is the source.
  const std::string same[] = {t.str("d/img.png"), t.str("d/../d/img.png"), t.str("d//./img.png"),
                              t.str("hard.png"), t.str("soft.png")};
  for (const auto& dest : same) {
    // Opening the target for writing would empty the source before it was read, so copying onto
    // itself has to succeed without touching the bytes.
    EXPECT_TRUE(bodies::copy_file(t.str("d/img.png"), dest).ok()) << dest;
    EXPECT_EQ(slurp(t.path() / "d/img.png"), "precious") << dest;
  }
  EXPECT_TRUE(bodies::copy_file(t.str("soft.png"), t.str("hard.png")).ok());
  EXPECT_EQ(slurp(t.path() / "d/img.png"), "precious");
}

// Every write an export makes (the HTML page and a bundle's info.json as
// text, a Word file and a bundle's text as bytes, a bundle's assets as
// copies, a TextPack) replaces the old file only once the new one is whole:
// on a full disk the old file stays as it was and nothing is left beside it.
// Needs a small tmpfs, which root can mount; elsewhere the test is skipped.
TEST(ExportWrites, AFullDiskKeepsTheOldFile) {
  test::TestApp app;
  const fs::path mnt = app.tmp.path() / "small";
  // Declared after `app`, so it is destroyed first and the disk is unmounted before the temporary
  // folder is cleaned up.
  test::SmallDisk disk(mnt);
  if (!disk.ok()) GTEST_SKIP() << "cannot mount a tmpfs";
  const std::string big(200 * 1024, 'x');
  // The source lies outside the small disk; only the written result of 200 KiB has to fit into its
  // 64 KiB.
  put(app.tmp.path() / "big.png", big);
  const std::string old_bytes = "old file, kept whole";
  const std::string full = "No space left on device (os error 28)";
  struct Case {
    const char* what;
    // Brings writers with different parameters to one shape: only the target varies, the rest is
    // captured.
    std::function<Status(const std::string& target)> write;
  };
  const Case cases[] = {
      {"text", [&](const std::string& t) { return bodies::write_text_file(app, t, big); }},
      {"bytes", [&](const std::string& t) { return bodies::write_binary_file(t, base64_encode(big)); }},
      {"copy", [&](const std::string& t) { return bodies::copy_file(app.tmp.str("big.png"), t); }},
      {"textpack",
       [&](const std::string& t) {
         return bodies::write_textpack(t, {{"assets/big.png", app.tmp.str("big.png")}}, {});
       }},
  };
  for (const auto& c : cases) {
    for (const bool linked : {false, true}) {
      // A fresh folder for each round, so the listing below shows only what this write left
      // behind.
      fs::remove_all(mnt / "d");
      fs::create_directory(mnt / "d");
      const fs::path old = mnt / "d/old.out";
      put(old, old_bytes);
      // A file with a second name is written in place: it claims its room first.
      if (linked) fs::create_hard_link(old, mnt / "d/twin");
      const Status s = c.write(old.string());
      // An unexpected success shows up as "ok" in the message, without asking a successful status
      // for its error.
      EXPECT_EQ(s.ok() ? "ok" : s.error(), full) << c.what << " linked " << linked;
      EXPECT_EQ(slurp(old), old_bytes) << c.what << " linked " << linked;
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(mnt / "d")) names.push_back(e.path().filename().string());
      std::sort(names.begin(), names.end());
      const std::vector<std::string> left = {"old.out", "twin"};
      // Expects old.out alone, or with twin when linked; a temporary file left by the failed write
      // would be an extra name.
      EXPECT_EQ(names, std::vector<std::string>(left.begin(), left.begin() + (linked ? 2 : 1))) << c.what;
    }
  }
}

TEST(PathsExist, OneAnswerPerPath) {
  test::TempDir t;
  put(t.path() / "f.md", "");
  fs::create_symlink(t.path() / "gone", t.path() / "broken");
  fs::create_symlink(t.path(), t.path() / "dirlink");
  // Answers are matched by position, so the repeated f.md must be answered twice. The broken link
  // counts as missing because links are followed, and the NUL path is false although f.md exists.
  const std::vector<std::string> paths = {"",
                                          t.str(),
                                          t.str("f.md"),
                                          t.str("f.md"),
                                          t.str("nope"),
                                          t.str("broken"),
                                          t.str("dirlink"),
                                          t.str("f.md") + std::string("\0x", 2)};
  EXPECT_EQ(*bodies::paths_exist(paths),
            (std::vector<bool>{false, true, true, true, false, false, true, false}));
  EXPECT_TRUE(bodies::paths_exist({})->empty());
  test::TestApp app;
  EXPECT_EQ(test::call_command(app, "paths_exist", {{"paths", {"", t.str()}}}).text, "[false,true]");
}

TEST(RealPaths, LinksFollowedDotsTakenMissingNull) {
  test::TempDir t;
  fs::create_directories(t.path() / "b.textbundle" / "assets");
  put(t.path() / "outside.key", "secret");
  put(t.path() / "b.textbundle" / "assets" / "in.png", "");
  // A link inside the bundle to a file outside it; the answer must name the outside file, so a
  // caller can see that the path leaves the bundle.
  fs::create_symlink(t.path() / "outside.key", t.path() / "b.textbundle" / "text.markdown");
  // The link's target is relative and is taken against the folder that holds the link, not the
  // current one.
  fs::create_symlink("in.png", t.path() / "b.textbundle" / "assets" / "alias.png");
  fs::create_symlink(t.path() / "gone", t.path() / "broken");
  const std::string real = fs::canonical(t.path()).string();
  const std::vector<std::string> paths = {"",
                                          t.str("b.textbundle/text.markdown"),
                                          t.str("b.textbundle/assets/alias.png"),
                                          t.str("b.textbundle/assets/../assets/./in.png"),
                                          t.str("b.textbundle/"),
                                          t.str("broken"),
                                          t.str("nope"),
                                          t.str("outside.key") + std::string("\0x", 2)};
  using Real = std::optional<std::string>;
  // The trailing slash is dropped, and a path that cannot be resolved gives null in its place
  // without failing the others.
  EXPECT_EQ(*bodies::real_paths(paths),
            (std::vector<Real>{std::nullopt, real + "/outside.key", real + "/b.textbundle/assets/in.png",
                               real + "/b.textbundle/assets/in.png", real + "/b.textbundle", std::nullopt,
                               std::nullopt, std::nullopt}));
  test::TestApp app;
  EXPECT_EQ(
      test::call_command(app, "real_paths", {{"paths", {"", t.str("nope"), t.str("outside.key")}}}).text,
      "[null,null,\"" + real + "/outside.key\"]");
}

TEST(FileMtime, MillisecondsRoundedDownOrNull) {
  test::TempDir t;
  put(t.path() / "f.md", "");
  // UTIME_OMIT leaves the access time alone. The time set is 1 s and 999.9 ms, so 1999.9 ms must
  // come out as 1999, not 2000.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1, 999'900'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, t.str("f.md").c_str(), times, 0), 0);
  EXPECT_EQ(*bodies::file_mtime(t.str("f.md")), std::optional<std::uint64_t>(1999));
  // Five seconds before 1970 has no unsigned value, so the answer is null and not a huge wrapped
  // number.
  const struct timespec early[2] = {{0, UTIME_OMIT}, {-5, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, t.str("f.md").c_str(), early, 0), 0);
  EXPECT_EQ(*bodies::file_mtime(t.str("f.md")), std::nullopt);
  const struct timespec folder[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, t.str().c_str(), folder, 0), 0);
  EXPECT_EQ(*bodies::file_mtime(t.str()), std::optional<std::uint64_t>(1'700'000'000'123));
  // A missing file is a normal answer, null, not an error; the command below answers the same way.
  EXPECT_EQ(*bodies::file_mtime(t.str("missing")), std::nullopt);
  test::TestApp app;
  auto r = test::call_command(app, "file_mtime", {{"path", t.str("missing")}});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "null");
}

// A change that sets the old time again (cp -p, rsync -t) still shows in
// the stamp, through its digest.
TEST(FileStamp, TimeSizeAndDigestOfTheBytes) {
  test::TempDir t;
  const std::string f = t.str("f.md");
  put(f, "one\n");
  // Set after each write, so the time stays equal and only the content can differ.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
  const auto first = bodies::file_stamp(f);
  ASSERT_TRUE(first.ok() && first->has_value());
  EXPECT_EQ((*first)->mtime, 1'700'000'000'123u);
  EXPECT_EQ((*first)->size, 4u);
  EXPECT_EQ((*first)->digest.size(), 32u);
  put(f, "two\n");
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
  const auto second = bodies::file_stamp(f);
  EXPECT_EQ((*second)->mtime, (*first)->mtime);
  // "one" and "two" are equally long, so with equal times only the digest shows the change.
  EXPECT_NE((*second)->digest, (*first)->digest);
  put(f, "one\n");
  // Writing the first text again brings back the first digest: it depends on the bytes, not on the
  // time.
  EXPECT_EQ((*bodies::file_stamp(f))->digest, (*first)->digest);

  // No file there gives null, also below a regular file; a folder or a device does exist and is an
  // error instead.
  EXPECT_EQ(*bodies::file_stamp(t.str("missing")), std::nullopt);
  EXPECT_EQ(*bodies::file_stamp(t.str("f.md/below")), std::nullopt);
  EXPECT_EQ(bodies::file_stamp(t.str()).error(), "Is a directory (os error 21)");
  EXPECT_EQ(bodies::file_stamp("/dev/null").error(), kNotRegularFile);
  test::TestApp app;
  // The last write moved the time, so it is set again for the exact text below.
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
  auto r = test::call_command(app, "file_stamp", {{"path", f}});
  EXPECT_TRUE(r.ok);
  // Compared as text, so the order of the keys and the unquoted numbers are pinned as well.
  EXPECT_EQ(r.text, "{\"mtime\":1700000000123,\"size\":4,\"digest\":\"" + (*first)->digest + "\"}");
}

TEST(OpenExternal, RefusalsAreErrors) {
  test::TempDir t;
  EXPECT_EQ(bodies::open_external(t.str("missing.pdf")).error(), kNoEnt);
  // Text that is no address is tried as a path, hence the error for a missing file.
  EXPECT_EQ(bodies::open_external("not an address").error(), kNoEnt);
  // The length 26 is the 24 characters of the address, the NUL and the x; without it the literal
  // would end at the NUL and look valid.
  EXPECT_EQ(bodies::open_external(std::string("https://example.invalid/\0x", 26)).error(), kNulInPath);
}

}  // namespace

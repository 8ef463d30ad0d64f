/*
 * Checks the store that keeps earlier texts of a document as numbered snapshots. Each document has
 * a folder named by the hash of its path, with path.txt and files called after a time in
 * milliseconds. Most tests set app.clock_ms to choose the next number, store texts through
 * bodies::snapshot_content and then look into the folder. The history tests list, read, delete and
 * clear those files.
 */
#include "services/versions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "channel.h"
#include "fake_lister.h"
#include "files.h"
#include "test_app.h"

using namespace nibrel;
namespace fs = std::filesystem;

namespace {

using test::put;
using test::slurp;

const std::string kDoc = "/home/me/notes/plan.md";

// Gives the path without creating the folder. versions_dir has no value once app.data_dir is
// reset, so this must not be called after that.
fs::path doc_dir(test::TestApp& app, const std::string& doc = kDoc) { return *versions_dir(app, doc); }

// Lists files, folders and links alike, path.txt included. It throws when the folder does not
// exist.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

TEST(VersionStore, DocumentKeyIsFnv1a64) {
  EXPECT_EQ(document_key(""), "cbf29ce484222325");
  EXPECT_EQ(document_key("a"), "af63dc4c8601ec8c");
  EXPECT_EQ(document_key("foobar"), "85944171f73967e8");
  // The path is hashed byte by byte, so another case of the drive letter means another folder. The
  // key is the folder name: a changed hash would no longer find the versions already stored.
  EXPECT_NE(document_key("D:\\notes\\plan.md"), document_key("d:\\notes\\plan.md"));
  test::TestApp app;
  EXPECT_EQ(*versions_dir(app, ""), (*app.data_dir / "versions" / "cbf29ce484222325").string());
  app.data_dir.reset();
  EXPECT_EQ(versions_dir(app, ""), std::nullopt);
}

TEST(VersionStore, WhichEntriesAreSnapshots) {
  // The name must be a number that fits 64 unsigned bits, followed by a lower-case .md. Leading
  // zeros and one plus sign are accepted. A number one above the maximum is refused and does not
  // wrap round to 0.
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"5.md", 5},
      {"05.md", 5},
      {"+5.md", 5},
      {"0.md", 0},
      {"18446744073709551615.md", UINT64_MAX},
      {"18446744073709551616.md", std::nullopt},
      {"-5.md", std::nullopt},
      {"5.5.md", std::nullopt},
      {".md", std::nullopt},
      {"+.md", std::nullopt},
      {"5.MD", std::nullopt},
      {"5.Md", std::nullopt},
      {"a.md", std::nullopt},
      {" 5.md", std::nullopt},
      {"path.txt", std::nullopt},
      {"5", std::nullopt},
      {"5.md.bak", std::nullopt},
  };
  for (const auto& [name, ms] : cases) {
    auto s = parse_snapshot_entry("/v", name);
    EXPECT_EQ(s ? std::optional<std::uint64_t>(s->ms) : std::nullopt, ms) << name;
    if (s) {
      // Several names can mean the same number, so the path keeps the name as found; it could not
      // be rebuilt from ms.
      EXPECT_EQ(s->path, std::string("/v/") + name);
    }
  }
}

TEST(VersionStore, EqualNumbersKeepTheListingOrder) {
  test::TempDir t;
  for (const char* n : {"5.md", "+5.md", "05.md", "7.md", "notes.txt"}) put(t.path() / n, "");
  test::FakeLister lister;
  // The real order of a folder listing is not fixed, so the fake lister sets it. The sort is by
  // falling number and must be stable: 7 moves to the front, and the three spellings of 5 stay as
  // listed.
  lister.order[t.str()] = {"05.md", "5.md", "7.md", "+5.md"};
  std::vector<std::string> got;
  for (const auto& s : list_snapshots(lister, t.str())) got.push_back(fs::path(s.path).filename().string());
  EXPECT_EQ(got, (std::vector<std::string>{"7.md", "05.md", "5.md", "+5.md"}));
  EXPECT_TRUE(list_snapshots(lister, t.str("missing")).empty());
}

TEST(VersionStore, StoresOnlyWhenTheNewestDiffers) {
  test::TestApp app;
  ASSERT_TRUE(bodies::snapshot_content(app, kDoc, "A").ok());
  // Equal to the newest, so no second file appears.
  ASSERT_TRUE(bodies::snapshot_content(app, kDoc, "A").ok());
  EXPECT_EQ(names_in(doc_dir(app)), (std::set<std::string>{"path.txt", "1700000000000.md"}));
  EXPECT_EQ(slurp(doc_dir(app) / "path.txt"), kDoc);
  // Only the newest is compared: A, B, A gives three files. Within one
  // millisecond the numbers go up by one.
  ASSERT_TRUE(bodies::snapshot_content(app, kDoc, "B").ok());
  ASSERT_TRUE(bodies::snapshot_content(app, kDoc, "A").ok());
  EXPECT_EQ(names_in(doc_dir(app)),
            (std::set<std::string>{"path.txt", "1700000000000.md", "1700000000001.md", "1700000000002.md"}));
  EXPECT_EQ(slurp(doc_dir(app) / "1700000000001.md"), "B");
  // An empty text is stored once, as 0 bytes, then recognised as equal.
  const std::string other = "/other.md";
  ASSERT_TRUE(bodies::snapshot_content(app, other, "").ok());
  ASSERT_TRUE(bodies::snapshot_content(app, other, "").ok());
  EXPECT_EQ(names_in(doc_dir(app, other)), (std::set<std::string>{"path.txt", "1700000000000.md"}));
  EXPECT_EQ(fs::file_size(doc_dir(app, other) / "1700000000000.md"), 0u);
}

TEST(VersionStore, TakenNamesArePassedOverAndNeverWrittenThrough) {
  test::TestApp app;
  const fs::path dir = doc_dir(app);
  fs::create_directories(dir / "1700000000000.md");                          // a folder
  fs::create_symlink(app.tmp.path() / "outside", dir / "1700000000001.md");  // a dangling link
  put(dir / "path.txt", "written by hand");
  // The number goes up past each name in use. A test that follows links would take the dangling
  // one for a free name, and writing to it would create the file outside.
  ASSERT_TRUE(bodies::snapshot_content(app, kDoc, "text").ok());
  EXPECT_EQ(slurp(dir / "1700000000002.md"), "text");
  EXPECT_FALSE(fs::exists(app.tmp.path() / "outside"));
  EXPECT_EQ(slurp(dir / "path.txt"), "written by hand");  // never rewritten
  // A dangling path.txt link is not followed either.
  const std::string doc2 = "/doc2.md";
  fs::create_directories(doc_dir(app, doc2));
  fs::create_symlink(app.tmp.path() / "outside2", doc_dir(app, doc2) / "path.txt");
  ASSERT_TRUE(bodies::snapshot_content(app, doc2, "x").ok());
  EXPECT_FALSE(fs::exists(app.tmp.path() / "outside2"));
}

TEST(VersionStore, PrunesToTheNewestHundred) {
  test::TestApp app;
  const fs::path dir = doc_dir(app);
  fs::create_directories(dir);
  for (const char* n : {"notes.txt", "5.MD", "a.md"}) put(dir / n, "keep");
  for (int i = 0; i < 100; ++i) {
    app.clock_ms = 1000 + i;
    ASSERT_TRUE(bodies::snapshot_content(app, kDoc, "v" + std::to_string(i)).ok());
  }
  // 100 snapshots, path.txt and the three other files.
  EXPECT_EQ(names_in(dir).size(), 104u);
  app.clock_ms = 5000;
  // The 101st snapshot pushes out the one with the smallest number, 1000.md. Names that do not
  // parse as snapshots neither count towards the hundred nor get removed.
  ASSERT_TRUE(bodies::snapshot_content(app, kDoc, "v100").ok());
  auto names = names_in(dir);
  EXPECT_EQ(names.size(), 104u);
  EXPECT_FALSE(names.count("1000.md"));
  EXPECT_TRUE(names.count("1001.md") && names.count("5000.md"));
  for (const char* n : {"notes.txt", "5.MD", "a.md", "path.txt"}) EXPECT_TRUE(names.count(n)) << n;

  // Equal text: nothing is written and nothing pruned, even above 100.
  put(dir / "1.md", "old");
  ASSERT_TRUE(bodies::snapshot_content(app, kDoc, "v100").ok());
  EXPECT_TRUE(fs::exists(dir / "1.md"));
}

TEST(VersionStore, ASnapshotJustWrittenIsNeverPrunedAway) {
  test::TestApp app;
  for (int i = 0; i < 100; ++i) {
    app.clock_ms = 10'000 + i;
    ASSERT_TRUE(bodies::snapshot_content(app, kDoc, "v" + std::to_string(i)).ok());
  }
  app.clock_ms = 500;  // the clock was set back
  // 500 is now the smallest number, so pruning by number alone would delete the text just stored.
  // The new file is exempt and the next smallest, 10000.md, goes instead.
  ASSERT_TRUE(bodies::snapshot_content(app, kDoc, "after the clock change").ok());
  const auto names = names_in(doc_dir(app));
  EXPECT_EQ(names.size(), 101u);  // 100 snapshots and path.txt
  EXPECT_EQ(slurp(doc_dir(app) / "500.md"), "after the clock change");
  EXPECT_FALSE(names.count("10000.md"));
  // The next request compares with the largest number, not the last written.
  ASSERT_TRUE(bodies::snapshot_content(app, kDoc, "v99").ok());
  EXPECT_EQ(names_in(doc_dir(app)).size(), 101u);
}

TEST(VersionStore, UnreadableNewestNeverComparesEqual) {
  test::TestApp app;
  fs::create_directories(doc_dir(app));
  put(doc_dir(app) / "9.md", "\xFF");
  // The same bytes as in 9.md, yet a new snapshot is made: a newest file that is not valid UTF-8
  // counts as different.
  ASSERT_TRUE(bodies::snapshot_content(app, kDoc, "\xFF").ok());
  EXPECT_TRUE(fs::exists(doc_dir(app) / "1700000000000.md"));
}

// The newest snapshot is compared by size first, then piece by piece: a huge
// newest snapshot (sparse here) is never read for a text of another size, and
// a difference in the last byte of a multi-piece file still counts.
TEST(VersionStore, ComparesWithTheNewestBySizeThenContent) {
  test::TestApp app;
  fs::create_directories(doc_dir(app));
  const fs::path huge = doc_dir(app) / "9.md";
  { std::ofstream(huge).put('\0'); }
  // Growing the file leaves a hole of about 3 GiB that takes next to no disk space.
  fs::resize_file(huge, std::uintmax_t{3} << 30);
  app.clock_ms = 10;
  ASSERT_TRUE(bodies::snapshot_content(app, kDoc, "short").ok());
  EXPECT_TRUE(fs::exists(doc_dir(app) / "10.md"));

  // 3 MiB and 5 bytes, so the length is not a whole number of MiB.
  std::string big(3 * (1 << 20) + 5, 'a');
  app.clock_ms = 20;
  ASSERT_TRUE(bodies::snapshot_content(app, kDoc, big).ok());
  std::string last_differs = big;
  last_differs.back() = 'b';
  app.clock_ms = 30;
  // Equal to 20.md, so 30 stays free. The next call differs from it only in the last byte and
  // takes that number.
  ASSERT_TRUE(bodies::snapshot_content(app, kDoc, big).ok());
  EXPECT_FALSE(fs::exists(doc_dir(app) / "30.md"));
  ASSERT_TRUE(bodies::snapshot_content(app, kDoc, last_differs).ok());
  EXPECT_EQ(slurp(doc_dir(app) / "30.md"), last_differs);
  app.clock_ms = 40;
  ASSERT_TRUE(bodies::snapshot_content(app, kDoc, "b" + big.substr(1)).ok());
  EXPECT_TRUE(fs::exists(doc_dir(app) / "40.md"));
}

TEST(VersionStore, Failures) {
  test::TestApp app;
  EXPECT_EQ(bodies::snapshot_version(app, app.tmp.str("missing.md")).error(),
            "No such file or directory (os error 2)");
  put(app.tmp.path() / "gbk.md", "\xC4\xE3\xBA\xC3");
  EXPECT_EQ(bodies::snapshot_version(app, app.tmp.str("gbk.md")).error(),
            "stream did not contain valid UTF-8");
  // The document is read before the store is touched, so a failed read leaves no folder behind.
  EXPECT_FALSE(fs::exists(*app.data_dir));

  // A time before 1970 cannot become a snapshot number. The folder and path.txt are made before
  // this shows, so they remain.
  app.clock_ms = -1;
  EXPECT_EQ(bodies::snapshot_content(app, kDoc, "x").error(), "second time provided was later than self");
  EXPECT_EQ(names_in(doc_dir(app)), (std::set<std::string>{"path.txt"}));

  app.clock_ms = 1;
  fs::remove_all(*app.data_dir / "versions");
  put(*app.data_dir / "versions", "a file where the store's folder belongs");
  EXPECT_EQ(bodies::snapshot_content(app, kDoc, "x").error(), "Not a directory (os error 20)");

  app.data_dir.reset();
  EXPECT_EQ(bodies::snapshot_content(app, kDoc, "x").error(), kNoAppDataDir);
  // A readable document, so the error comes from the missing data folder and not from the read.
  put(app.tmp.path() / "doc.md", "text");
  EXPECT_EQ(bodies::snapshot_version(app, app.tmp.str("doc.md")).error(), kNoAppDataDir);
}

// A write that fails part way (a full disk) leaves no partial snapshot.
TEST(VersionStore, FailedWriteLeavesNoPartialSnapshot) {
  test::TestApp app;
  // Puts a small tmpfs at the data folder. Mounting needs rights that not every machine grants,
  // hence the skip.
  test::SmallDisk disk(*app.data_dir);
  if (!disk.ok()) GTEST_SKIP() << "cannot mount a tmpfs";
  Status s = bodies::snapshot_content(app, kDoc, std::string(200 * 1024, 'x'));
  EXPECT_EQ(s.error(), "No space left on device (os error 28)");
  // path.txt was written before the disk ran full and stays; the snapshot that was cut off is
  // removed.
  EXPECT_EQ(names_in(doc_dir(app)), (std::set<std::string>{"path.txt"}));
}

TEST(VersionHistory, ListsNewestFirstAsJson) {
  test::TestApp app;
  EXPECT_EQ(test::call_command(app, "list_versions", {{"path", kDoc}}).text, "[]");
  fs::create_directories(doc_dir(app));
  put(doc_dir(app) / "5.md", "five!");
  put(doc_dir(app) / "7.md", "7");
  put(doc_dir(app) / "6.md", "");
  put(doc_dir(app) / "+8.md", "plus");
  auto r = test::call_command(app, "list_versions", {{"path", kDoc}});
  EXPECT_TRUE(r.ok);
  // The id is the file name, ts the number in it and size the length in bytes. Sorting goes by the
  // number, so +8.md comes before 7.md although its name sorts differently.
  EXPECT_EQ(r.text,
            R"([{"id":"+8.md","ts":8,"size":4},{"id":"7.md","ts":7,"size":1},{"id":"6.md","ts":6,"size":0},)"
            R"({"id":"5.md","ts":5,"size":5}])");
  // Without a data folder the list is empty, while reading, deleting and clearing report an error.
  app.data_dir.reset();
  EXPECT_EQ(test::call_command(app, "list_versions", {{"path", kDoc}}).text, "[]");
}

TEST(VersionHistory, IdsAreCheckedFirst) {
  test::TestApp app;
  // An id must be ASCII digits followed by .md. This is stricter than parse_snapshot_entry, which
  // also takes a plus sign. The bytes D9 A5 are the Arabic-Indic digit five, which does not count
  // as a digit here.
  for (const char* bad :
       {"5.MD", "5.md.bak", ".md", "md", "a.md", "-5.md", "+5.md", "5", "\xD9\xA5.md", ""}) {
    EXPECT_EQ(bodies::read_version(app, kDoc, bad).error(), "非法版本标识") << bad;
    EXPECT_EQ(bodies::delete_version(app, kDoc, bad).error(), "非法版本标识") << bad;
  }
  EXPECT_TRUE(is_valid_version_id("0.md"));
  EXPECT_TRUE(is_valid_version_id("0007.md"));
  app.data_dir.reset();
  // The id is checked before the data folder is looked up: x.md is refused for its form, and 5.md
  // gets as far as the missing folder.
  EXPECT_EQ(bodies::read_version(app, kDoc, "x.md").error(), "非法版本标识");
  EXPECT_EQ(bodies::read_version(app, kDoc, "5.md").error(), kNoAppDataDir);
  EXPECT_EQ(bodies::delete_version(app, kDoc, "5.md").error(), kNoAppDataDir);
  EXPECT_EQ(bodies::clear_versions(app, kDoc).error(), kNoAppDataDir);
}

TEST(VersionHistory, ReadDeleteClear) {
  test::TestApp app;
  const std::string kNoEnt = "No such file or directory (os error 2)";
  EXPECT_EQ(bodies::read_version(app, kDoc, "5.md").error(), kNoEnt);
  EXPECT_EQ(bodies::delete_version(app, kDoc, "5.md").error(), kNoEnt);
  // Clearing a document without versions succeeds, unlike reading or deleting one that is missing.
  EXPECT_TRUE(bodies::clear_versions(app, kDoc).ok());

  app.clock_ms = 100;
  ASSERT_TRUE(bodies::snapshot_content(app, kDoc, "old").ok());
  app.clock_ms = 200;
  ASSERT_TRUE(bodies::snapshot_content(app, kDoc, "new").ok());
  EXPECT_EQ(*bodies::read_version(app, kDoc, "100.md"), "old");
  put(doc_dir(app) / "300.md", "\xFF");
  EXPECT_EQ(bodies::read_version(app, kDoc, "300.md").error(), "stream did not contain valid UTF-8");
  // Deleting does not read the content, so a snapshot that cannot be read can still be removed.
  ASSERT_TRUE(bodies::delete_version(app, kDoc, "300.md").ok());
  // After deleting the newest, "old" is compared with the one now newest.
  ASSERT_TRUE(bodies::delete_version(app, kDoc, "200.md").ok());
  app.clock_ms = 400;
  // 100.md is the newest left and holds the same text, so 400.md is not written.
  ASSERT_TRUE(bodies::snapshot_content(app, kDoc, "old").ok());
  EXPECT_FALSE(fs::exists(doc_dir(app) / "400.md"));

  ASSERT_TRUE(bodies::clear_versions(app, kDoc).ok());
  EXPECT_FALSE(fs::exists(doc_dir(app)));
  ASSERT_TRUE(bodies::snapshot_content(app, kDoc, "again").ok());
  // Clearing removed the whole folder; the next snapshot makes it again together with path.txt.
  EXPECT_EQ(names_in(doc_dir(app)), (std::set<std::string>{"path.txt", "400.md"}));
}

}  // namespace

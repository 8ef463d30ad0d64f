/*
 * Checks that the recent-files list stays the same in three places: in memory, in recents.json and
 * in the application menu. Changes go through the command bodies, which update the list, write the
 * file and rebuild the menu; the tests then compare all three, reading the file back with
 * load_recents. Adding enforces order, uniqueness and a cap of ten, while loading takes a stored
 * list as it is, up to bounds on entries and size. A file that cannot be read or written does not
 * make a command fail.
 */
#include "core/recents.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_app.h"

namespace bodies = nibrel::bodies;
using nibrel::test::TestApp;
using List = std::vector<std::string>;

namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Needs a data folder to be set: the optional is dereferenced unchecked.
std::filesystem::path file_of(const TestApp& app) { return *app.data_dir / "recents.json"; }

// After each change the file holds the list and the menu was rebuilt with it.
void expect_mirrored(const TestApp& app, const List& list, std::size_t rebuilds) {
  EXPECT_EQ(app.states.recents.paths, list);
  EXPECT_EQ(nibrel::load_recents(app), list);
  // The count runs from the creation of app, not from the previous check. It is asserted first so
  // that back() is not called on an empty vector.
  ASSERT_EQ(app.menus.size(), rebuilds);
  EXPECT_EQ(app.menus.back(), list);
}

TEST(Recents, AddMovesToFrontAndCapsAtTen) {
  TestApp app;
  auto& r = app.states.recents;
  ASSERT_TRUE(bodies::add_recent(app, r, "/a.md").ok());
  ASSERT_TRUE(bodies::add_recent(app, r, "/b.md").ok());
  expect_mirrored(app, {"/b.md", "/a.md"}, 2);

  ASSERT_TRUE(bodies::add_recent(app, r, "/a.md").ok());
  expect_mirrored(app, {"/a.md", "/b.md"}, 3);

  // Equality is byte for byte: case, separators and "." differ.
  for (const char* p : {"/A.md", "//a.md", "/./a.md"}) ASSERT_TRUE(bodies::add_recent(app, r, p).ok());
  // Three more rebuilds make six; the five spellings stay separate entries, newest first.
  expect_mirrored(app, {"/./a.md", "//a.md", "/A.md", "/a.md", "/b.md"}, 6);

  List expected;
  for (int i = 0; i < 11; ++i) {
    std::string p = "/f" + std::to_string(i) + ".md";
    ASSERT_TRUE(bodies::add_recent(app, r, p).ok());
    expected.insert(expected.begin(), p);
  }
  // Eleven paths were put in front, so this drops the oldest, "/f0". The five earlier entries fall
  // off as well, and 6 + 11 rebuilds give 17.
  expected.resize(10);
  expect_mirrored(app, expected, 17);
}

TEST(Recents, AddCutsALongLoadedListAndDropsItsDuplicates) {
  TestApp app;
  auto& r = app.states.recents;
  List stored;
  for (int i = 0; i < 12; ++i) stored.push_back("/s" + std::to_string(i));
  stored[5] = "/s0";
  // Set directly, since add_recent would not let the list grow past ten or hold "/s0" twice.
  r.paths = stored;
  ASSERT_TRUE(bodies::add_recent(app, r, "/s0").ok());
  // Both copies of "/s0" go, leaving ten entries; the new one in front makes eleven, and the cap
  // cuts "/s11".
  EXPECT_EQ(r.paths, (List{"/s0", "/s1", "/s2", "/s3", "/s4", "/s6", "/s7", "/s8", "/s9", "/s10"}));
}

TEST(Recents, RemoveAndClearRewriteTheFileAndRebuild) {
  TestApp app;
  auto& r = app.states.recents;
  r.paths = {"/a", "/b", "/a", "/c"};
  ASSERT_TRUE(bodies::remove_recent(app, r, "/a").ok());
  // Every copy of the path is removed, not just the first.
  expect_mirrored(app, {"/b", "/c"}, 1);

  // A path that is not there still rewrites the file and rebuilds the menu.
  std::filesystem::remove(file_of(app));
  ASSERT_TRUE(bodies::remove_recent(app, r, "/zzz").ok());
  expect_mirrored(app, {"/b", "/c"}, 2);

  ASSERT_TRUE(bodies::clear_recents(app, r).ok());
  expect_mirrored(app, {}, 3);
  EXPECT_EQ(read_file(file_of(app)), "[]");
}

TEST(Recents, FileTextIsCompactUtf8WithStandardEscapes) {
  TestApp app;
  ASSERT_TRUE(bodies::add_recent(app, app.states.recents, "C:\\Users\\u\\a.md").ok());
  ASSERT_TRUE(bodies::add_recent(app, app.states.recents, "/home/u/我的 \"笔记\"\t\x01/b.md").ok());
  EXPECT_EQ(read_file(file_of(app)),
            "[\"/home/u/我的 \\\"笔记\\\"\\t\\u0001/b.md\",\"C:\\\\Users\\\\u\\\\a.md\"]");
  EXPECT_EQ(nibrel::recents_json({}), "[]");
}

TEST(Recents, LoadTakesTheFileAsStored) {
  TestApp app;
  write_file(file_of(app),
             "[\"/a\",\"/a\",\"/b\",\"/c\",\"/d\",\"/e\",\"/f\",\"/g\",\"/h\",\"/i\",\"/j\",\"/k\"]");
  auto list = nibrel::load_recents(app);
  // Neither the duplicate nor the cap of ten is dealt with on loading; that waits for the next
  // add.
  EXPECT_EQ(list.size(), 12u);
  EXPECT_EQ(list[0], "/a");
  EXPECT_EQ(list[1], "/a");
  EXPECT_EQ(list[11], "/k");
  // White space around the values is accepted, and the named file does not have to exist.
  write_file(file_of(app), " [ \"/gone/file.md\" ]\n");
  EXPECT_EQ(nibrel::load_recents(app), List{"/gone/file.md"});
}

// A long list loads its first hundred entries; a file over 1 MiB is not read.
TEST(Recents, LoadIsBoundedInEntriesAndFileSize) {
  TestApp app;
  auto list_of = [](int n, const std::string& prefix) {
    List l;
    for (int i = 0; i < n; ++i) l.push_back(prefix + std::to_string(i));
    return l;
  };
  // At 16 bytes or fewer per entry this stays near 320 KB, below the size limit, so only the entry
  // limit takes effect.
  const List many = list_of(20000, "/notes/f");
  write_file(file_of(app), nibrel::recents_json(many));
  EXPECT_EQ(nibrel::load_recents(app), List(many.begin(), many.begin() + 100));
  // Every entry is still checked: a bad one past the hundredth spoils the file.
  std::string spoilt = nibrel::recents_json(list_of(150, "/f"));
  // Turns the closing bracket into a comma, so the appended "5]" ends the array with a number as
  // its 151st element.
  spoilt.back() = ',';
  write_file(file_of(app), spoilt + "5]");
  EXPECT_EQ(nibrel::load_recents(app), List{});

  const std::string one = nibrel::recents_json({"/a.md"});
  const std::size_t limit = std::size_t{1} << 20;
  struct Case {
    std::size_t size;
    List expected;
  };
  for (const Case& c : {Case{limit, List{"/a.md"}}, Case{limit + 1, List{}}}) {
    // Padding with trailing spaces keeps the JSON valid, so size alone decides: 1048576 bytes
    // still load, one more gives an empty list.
    write_file(file_of(app), one + std::string(c.size - one.size(), ' '));
    EXPECT_EQ(nibrel::load_recents(app), c.expected) << c.size;
  }
}

TEST(Recents, BadFilesReadAsEmpty) {
  // One bad element empties the whole result; the good "/x" beside it is not kept. The last three
  // hold a stray byte, a surrogate encoded as UTF-8 and an unpaired surrogate escape.
  for (const std::string& text : {
           std::string(""),
           std::string("not json"),
           std::string("{\"a\":\"/x\"}"),
           std::string("\"/x\""),
           std::string("[\"/x\",1]"),
           std::string("[\"/x\",null]"),
           std::string("[[\"/x\"]]"),
           std::string("[\"/x\"] trailing"),
           std::string("[\"/x\xff\"]"),
           std::string("[\"/x\xed\xa0\x80\"]"),
           std::string("[\"\\ud800\"]"),
       }) {
    TestApp app;
    write_file(file_of(app), text);
    EXPECT_EQ(nibrel::load_recents(app), List{}) << text;
  }
  TestApp app;
  EXPECT_EQ(nibrel::load_recents(app), List{});  // missing
  std::filesystem::create_directories(file_of(app));
  EXPECT_EQ(nibrel::load_recents(app), List{});  // a folder (EISDIR)
}

TEST(Recents, WriteFailuresAndNoDataFolderAreIgnored) {
  {
    // The data folder cannot be created: a file stands where it should be.
    TestApp app;
    write_file(*app.data_dir, "x");
    ASSERT_TRUE(bodies::add_recent(app, app.states.recents, "/a").ok());
    // The change in memory and the menu rebuild go ahead although nothing could be stored.
    EXPECT_EQ(app.states.recents.paths, List{"/a"});
    EXPECT_EQ(app.menus.size(), 1u);
  }
  {
    // recents.json is a folder.
    TestApp app;
    std::filesystem::create_directories(file_of(app));
    ASSERT_TRUE(bodies::add_recent(app, app.states.recents, "/a").ok());
    EXPECT_EQ(app.menus.back(), List{"/a"});
    EXPECT_TRUE(std::filesystem::is_directory(file_of(app)));
  }
  {
    TestApp app;
    app.data_dir.reset();
    // Without a data folder there is no path at all, so saving is skipped and loading gives an
    // empty list.
    EXPECT_EQ(nibrel::recents_json_path(app), std::nullopt);
    ASSERT_TRUE(bodies::add_recent(app, app.states.recents, "/a").ok());
    EXPECT_EQ(app.menus.back(), List{"/a"});
    EXPECT_EQ(nibrel::load_recents(app), List{});
  }
}

TEST(Recents, ReplacingLeavesNoTemporaryFiles) {
  TestApp app;
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(bodies::add_recent(app, app.states.recents, "/" + std::to_string(i)).ok());
  std::vector<std::string> names;
  // The iterator skips just "." and "..", so a hidden leftover would be found too.
  for (const auto& e : std::filesystem::directory_iterator(*app.data_dir))
    names.push_back(e.path().filename());
  EXPECT_EQ(names, List{"recents.json"});
}

}  // namespace

// write_textpack and unzip_textpack through the command channel and as bodies.
#include "services/textpack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "channel.h"
#include "files.h"
#include "test_app.h"
#include "util/fs_util.h"
#include "zip/zip.h"

namespace nibrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Makes the parent folders first, so a test can name a nested path directly.
void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  test::put(p, bytes);
}
// Every file below `dir` with its content, by relative path.
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> out;
  // A missing folder and an empty one both give an empty map. Tests that care about the difference
  // check fs::exists themselves.
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    // Links are tested first because is_directory follows them and would report a link to a folder
    // as a plain folder.
    if (e.is_symlink())
      out[rel] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_directory())
      out[rel + "/"] = "";
    else
      out[rel] = test::slurp(e.path());
  }
  return out;
}

// A failed write_zip is recorded as a test failure and gives an empty string, so the result is not
// dereferenced without a value.
std::string pack(const std::vector<ZipEntry>& entries) {
  auto z = write_zip(entries);
  EXPECT_TRUE(z.ok());
  return z.ok() ? *z : std::string();
}

class TextPack : public ::testing::Test {
 protected:
  test::TestApp app;
  // Must stay below app: members are initialised in the order of declaration, and this one reads
  // app.tmp.
  fs::path dir = app.tmp.path();

  // Writes an archive of `entries` and unpacks it into dir/out.
  Status unpack(const std::vector<ZipEntry>& entries) {
    // The archive lies beside dir/out, so tree(dir / "out") shows just what was unpacked. The
    // folder is not cleared here: tests can prepare it beforehand, and a test that unpacks several
    // archives has to remove it in between.
    write_file(dir / "in.textpack", pack(entries));
    return bodies::unzip_textpack((dir / "in.textpack").string(), (dir / "out").string());
  }
};

// --- packing ---------------------------------------------------------------

TEST_F(TextPack, PacksTheExportAndUnpacksItBack) {
  write_file(dir / "img/猫.png", std::string(3000, '\x89'));
  write_file(dir / "img/b.gif", "GIF89a");
  const std::string out = (dir / "new/folders/笔记.textpack").string();
  write_file(out + ".old", "");
  // Both lists hold pairs that begin with the name inside the archive. In files the second part is
  // the path to read from, in texts it is the content itself.
  json args = {
      {"outPath", out},
      {"files", json::array({json::array({"笔记.textbundle/assets/猫.png", (dir / "img/猫.png").string()}),
                             json::array({"笔记.textbundle/assets/b.gif", (dir / "img/b.gif").string()})})},
      {"texts", json::array({json::array({"笔记.textbundle/text.markdown", "# 标题\n![](assets/猫.png)\n"}),
                             json::array({"笔记.textbundle/info.json", R"({"version":2})"})})}};
  auto r = test::call_command(app, "write_textpack", args);
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "null");

  auto entries = read_zip(test::slurp(out));
  ASSERT_TRUE(entries.ok()) << entries.error();
  ASSERT_EQ(entries->size(), 4u);
  // Members come in the order of the request, first the files and then the texts.
  EXPECT_EQ((*entries)[0], (ZipEntry{"笔记.textbundle/assets/猫.png", std::string(3000, '\x89')}));
  EXPECT_EQ((*entries)[1].name, "笔记.textbundle/assets/b.gif");
  EXPECT_EQ((*entries)[2], (ZipEntry{"笔记.textbundle/text.markdown", "# 标题\n![](assets/猫.png)\n"}));
  EXPECT_EQ((*entries)[3].name, "笔记.textbundle/info.json");

  r = test::call_command(app, "unzip_textpack",
                         {{"srcPath", out}, {"destDir", (dir / "笔记.textbundle").string()}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "null");
  // The shared prefix 笔记.textbundle/ is cut from the names, so the content lands directly in
  // destDir and not in a second folder of the same name. The archive has no entry for assets/;
  // that folder is made on the way to its members.
  EXPECT_EQ(tree(dir / "笔记.textbundle"), (std::map<std::string, std::string>{
                                               {"assets/", ""},
                                               {"assets/猫.png", std::string(3000, '\x89')},
                                               {"assets/b.gif", "GIF89a"},
                                               {"text.markdown", "# 标题\n![](assets/猫.png)\n"},
                                               {"info.json", R"({"version":2})"},
                                           }));

  // Packing again over the file replaces it.
  ASSERT_TRUE(bodies::write_textpack(out, {}, {{"t", "x"}}).ok());
  EXPECT_EQ(read_zip(test::slurp(out))->size(), 1u);
}

TEST_F(TextPack, EmptyListsWriteTheEmptyArchive) {
  const std::string out = (dir / "e.textpack").string();
  ASSERT_TRUE(bodies::write_textpack(out, {}, {}).ok());
  EXPECT_EQ(test::slurp(out), pack({}));
  // A zip without members is just its end of central directory record, which takes 22 bytes when
  // it has no comment.
  EXPECT_EQ(test::slurp(out).size(), 22u);
}

TEST_F(TextPack, PackingFailures) {
  write_file(dir / "a", "A");
  write_file(dir / "c", "C");
  write_file(dir / "plain", "x");
  fs::create_directories(dir / "folder");
  const std::string missing = (dir / "nope/b").string();
  struct Case {
    std::string out;
    bodies::Pairs files;
    std::string text;
  };
  const std::string target = (dir / "out/p.textpack").string();
  // Errors from reading a source carry its path in front, since the request can name many sources;
  // errors about the output come without one. In the third row the folder to create is an existing
  // plain file. /dev/full is a Linux device that can be opened but fails each write as a full disk
  // would.
  const std::vector<Case> cases = {
      {target,
       {{"a", (dir / "a").string()}, {"b", missing}, {"c", (dir / "c").string()}},
       missing + ": No such file or directory (os error 2)"},
      {target,
       {{"f", (dir / "folder").string()}},
       (dir / "folder").string() + ": Is a directory (os error 21)"},
      {(dir / "plain/p.textpack").string(), {{"a", (dir / "a").string()}}, "File exists (os error 17)"},
      {"/dev/full", {{"a", (dir / "a").string()}}, "No space left on device (os error 28)"},
  };
  for (const auto& c : cases) {
    auto s = bodies::write_textpack(c.out, c.files, {});
    EXPECT_EQ(s.ok() ? "ok" : s.error(), c.text) << c.out;
  }
  // A failed read creates neither the archive nor its folder.
  EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(TextPack, RefusesMoreMembersThanTheFormatHolds) {
  // The end record of a zip counts its members in 16 bits, so 65535 is the largest count. Equal
  // names and empty texts keep the archive small, and packing accepts the repeated name.
  bodies::Pairs texts(65'536, {"n", ""});
  const std::string out = (dir / "many.textpack").string();
  EXPECT_EQ(bodies::write_textpack(out, {}, texts).error(), "条目过多：zip 最多容纳 65535 个条目");
  // The count is checked before the output is created.
  EXPECT_FALSE(fs::exists(out));
  texts.pop_back();
  EXPECT_TRUE(bodies::write_textpack(out, {}, texts).ok());
}

// --- unpacking: the bundle prefix -------------------------------------------

TEST_F(TextPack, BundlePrefixRule) {
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    std::map<std::string, std::string> files;
  };
  // The prefix is cut when it is shared by all members, and it reaches through the first
  // .textbundle/ in the name. With x/a.textbundle/ as the prefix, x/a.textbundle/b.textbundle/t
  // becomes b.textbundle/t and x/a.textbundle/u becomes u. The bundle folder's own entry would be
  // left with an empty name, which is why it is skipped.
  const std::vector<Case> cases = {
      {"the bundle folder's own entry is skipped",
       {{"d.textbundle/", ""},
        {"d.textbundle/text.markdown", "T"},
        {"d.textbundle/assets/", ""},
        {"d.textbundle/assets/i.png", "I"}},
       {{"text.markdown", "T"}, {"assets/", ""}, {"assets/i.png", "I"}}},
      {"top-level names stay whole",
       {{"text.markdown", "T"}, {"info.json", "J"}},
       {{"text.markdown", "T"}, {"info.json", "J"}}},
      {"one member outside the bundle keeps every name whole",
       {{"d.textbundle/text.markdown", "T"}, {"stray.txt", "S"}},
       {{"d.textbundle/", ""}, {"d.textbundle/text.markdown", "T"}, {"stray.txt", "S"}}},
      {"the suffix is case-sensitive",
       {{"d.TextBundle/text.markdown", "T"}},
       {{"d.TextBundle/", ""}, {"d.TextBundle/text.markdown", "T"}}},
      {"the prefix ends at the first .textbundle/, also deep in the path",
       {{"x/a.textbundle/b.textbundle/t", "T"}, {"x/a.textbundle/u", "U"}},
       {{"b.textbundle/", ""}, {"b.textbundle/t", "T"}, {"u", "U"}}},
      {"duplicate names: the later one remains", {{"t", "first"}, {"t", "second"}}, {{"t", "second"}}},
  };
  for (const auto& c : cases) {
    // Unpacking adds to what is already there, so files of the row before would show up in the
    // tree.
    fs::remove_all(dir / "out");
    auto s = unpack(c.entries);
    ASSERT_TRUE(s.ok()) << c.what << ": " << s.error();
    EXPECT_EQ(tree(dir / "out"), c.files) << c.what;
  }
}

TEST_F(TextPack, NothingToWriteCreatesNoFolder) {
  // Folder entries alone write nothing. Folders come into being on the way to a file, and neither
  // archive here holds one.
  for (const auto& entries : {std::vector<ZipEntry>{},
                              std::vector<ZipEntry>{{"d.textbundle/", ""}, {"d.textbundle/assets/", ""}}}) {
    ASSERT_TRUE(unpack(entries).ok());
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
}

// --- unpacking: names and links that would leave the folder -----------------

TEST_F(TextPack, UnsafeNamesAreSkipped) {
  // The check looks at what is left after the prefix is cut, so d.textbundle//etc/evil counts as
  // the absolute /etc/evil. A backslash separates parts just as a slash does, and a drive letter
  // rules a name out. Two dots matter only as a whole part, so ok..png is kept, and a single dot
  // is dropped from the path. A skipped member is no error: the others are still written.
  auto s = unpack({{"d.textbundle/text.markdown", "T"},
                   {"d.textbundle//etc/evil", "x"},
                   {"d.textbundle/\\evil", "x"},
                   {"d.textbundle/C:evil", "x"},
                   {"d.textbundle/z:/evil", "x"},
                   {"d.textbundle/../evil", "x"},
                   {"d.textbundle/assets/../../evil", "x"},
                   {"d.textbundle/assets\\..\\..\\evil", "x"},
                   {"d.textbundle/..", "x"},
                   {"d.textbundle/assets/ok..png", "O"},
                   {"d.textbundle/./assets/dot", "D"}});
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(tree(dir / "out"),
            (std::map<std::string, std::string>{
                {"text.markdown", "T"}, {"assets/", ""}, {"assets/ok..png", "O"}, {"assets/dot", "D"}}));
  // From dir/out, one step up leads here, which is where the names with .. would have landed.
  EXPECT_FALSE(fs::exists(dir / "evil"));
  EXPECT_FALSE(fs::exists("/etc/evil"));
}

// Links already inside the folder never carry a write outside it.
TEST_F(TextPack, LinksInsideTheFolderAreNotFollowed) {
  write_file(dir / "outside/secret", "keep");
  fs::create_directories(dir / "out");
  fs::create_directory_symlink(dir / "outside", dir / "out/assets");
  fs::create_symlink(dir / "outside/secret", dir / "out/text.markdown");

  // A file-named link is replaced by the member itself.
  ASSERT_TRUE(unpack({{"text.markdown", "new"}}).ok());
  EXPECT_FALSE(fs::is_symlink(dir / "out/text.markdown"));
  EXPECT_EQ(test::slurp(dir / "out/text.markdown"), "new");
  EXPECT_EQ(test::slurp(dir / "outside/secret"), "keep");

  // A folder on the way that is a link stops the unpacking.
  auto s = unpack({{"assets/secret", "overwritten"}});
  EXPECT_EQ(s.ok() ? "ok" : s.error(), "Not a directory (os error 20)");
  EXPECT_EQ(tree(dir / "outside"), (std::map<std::string, std::string>{{"secret", "keep"}}));
}

TEST_F(TextPack, NulInANameFailsCleanly) {
  // The explicit length 8 keeps the NUL and what follows it; without it the name would end at bad.
  // Members are written in turn, so first is already on disk when the second one fails, and third
  // is not reached.
  auto s = unpack({{"first", "1"}, {std::string("bad\0name", 8), "x"}, {"third", "3"}});
  EXPECT_EQ(s.ok() ? "ok" : s.error(), kNulInPath);
  EXPECT_EQ(tree(dir / "out"), (std::map<std::string, std::string>{{"first", "1"}}));
}

// --- unpacking: failures ------------------------------------------------------

TEST_F(TextPack, UnpackingFailures) {
  // The reader's texts pass unchanged, and nothing is written.
  std::string deflated = pack({{"a", "1"}, {"b", "2"}});
  // Each local record takes 30 bytes of header, one of name and one of data, so two take 64. The
  // first central header with its name adds 47, which puts the second one at 111, and its method
  // field lies 10 bytes in, at 121. The field is little-endian, so changing the low byte turns 0
  // into 8.
  deflated[30 + 1 + 1 + 30 + 1 + 1 + 46 + 1 + 10] = 8;  // second central header: method 8
  write_file(dir / "deflated.textpack", deflated);
  write_file(dir / "short.textpack", "PK");
  // Nothing opens this FIFO for writing, so an ordinary blocking open for reading would hang the
  // test.
  ASSERT_EQ(::mkfifo((dir / "fifo.textpack").c_str(), 0600), 0);
  struct Case {
    std::string src;
    std::string text;
  };
  const std::vector<Case> cases = {
      {(dir / "deflated.textpack").string(), "不支持的压缩方式（仅 store）：b"},
      {(dir / "short.textpack").string(), "不是有效的 zip"},
      {(dir / "missing.textpack").string(), "No such file or directory (os error 2)"},
      {dir.string(), "Is a directory (os error 21)"},
      {(dir / "fifo.textpack").string(), kNotRegularFile},  // refused at once, never waited on
      {std::string("a\0b", 3), kNulInPath},
  };
  for (const auto& c : cases) {
    // Goes through the command channel, so the path with the NUL also has to survive the trip
    // through JSON.
    auto r =
        test::call_command(app, "unzip_textpack", {{"srcPath", c.src}, {"destDir", (dir / "out").string()}});
    EXPECT_FALSE(r.ok) << c.src;
    EXPECT_EQ(r.text, c.text) << c.src;
    EXPECT_FALSE(fs::exists(dir / "out")) << c.src;
  }
}

TEST_F(TextPack, AWriteFailureKeepsWhatCameBefore) {
  // By the third member a is a plain file, so a/c has no folder to go into. Unpacking stops there
  // without undoing a and b, and d is not tried.
  auto s = unpack({{"a", "1"}, {"b", "2"}, {"a/c", "3"}, {"d", "4"}});
  EXPECT_EQ(s.ok() ? "ok" : s.error(), "Not a directory (os error 20)");
  EXPECT_EQ(tree(dir / "out"), (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
  // destDir itself cannot be made: a file is in the way.
  write_file(dir / "blocker", "");
  write_file(dir / "in.textpack", pack({{"t", "x"}}));
  // Here the obstacle is the parent of the folder to make, hence Not a directory. In
  // PackingFailures the folder to make is itself the plain file, which gives File exists.
  s = bodies::unzip_textpack((dir / "in.textpack").string(), (dir / "blocker/sub").string());
  EXPECT_EQ(s.ok() ? "ok" : s.error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace nibrel

/*
 * Checks how a wiki link's target becomes a file path: candidate names are tried in the document's
 * folder, then in the root, and after that a walk goes through the folders below the root. Cases
 * about paths and links run on real temporary folders. Cases about the walk's order and limit use
 * a FakeLister, whose tree maps a folder path to its listing, so the order and number of entries
 * are fixed. The last test sends the same question through the command channel and compares JSON
 * text.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "channel.h"
#include "fake_lister.h"
#include "files.h"
#include "services/folders.h"
#include "test_app.h"

using namespace nibrel;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using test::dir_item;
using test::file_item;
using test::put;

using Opt = std::optional<std::string>;

// The lister comes last so that it can default to the real disk; nullopt stands for a missing
// document folder or root.
Opt resolve(const Opt& dir, const Opt& root, const std::string& target,
            const DirLister& l = system_dir_lister()) {
  return resolve_wiki_in(l, dir, root, target);
}

TEST(Wiki, LooksInTheDocumentFolderThenTheRoot) {
  test::TempDir t;
  fs::create_directories(t.path() / "doc");
  fs::create_directories(t.path() / "root/sub");
  put(t.path() / "doc/a.txt", "");
  put(t.path() / "root/a.md", "");
  put(t.path() / "root/b.md", "");
  put(t.path() / "root/sub/c.md", "");
  put(t.path() / "doc/.md.md", "");
  put(t.path() / "root/v1.2.md", "");
  const Opt doc = t.str("doc"), root = t.str("root");
  // The bytes E3 80 80 are U+3000, the ideographic space, so trimming has to cover more than ASCII
  // blanks. "sub/b" has a b.md in the root that a walk by name could find, which makes nullopt
  // meaningful.
  const std::pair<std::string, Opt> cases[] = {
      {"a", t.str("doc") + "/a.txt"},  // every candidate in dir before root
      {"  b\xE3\x80\x80", t.str("root") + "/b.md"},
      {"sub/c", t.str("root") + "/sub/c.md"},
      {"sub/b", std::nullopt},            // a "/" rules out the walk
      {".md", t.str("doc") + "/.md.md"},  // no extension: .md.md, .md.markdown, …
      {"v1.2", t.str("root") + "/v1.2.md"},
      {"", std::nullopt},
      {" \t ", std::nullopt},
  };
  for (const auto& [target, answer] : cases) EXPECT_EQ(resolve(doc, root, target), answer) << target;
  EXPECT_EQ(resolve(doc, std::nullopt, "b"), std::nullopt);
  EXPECT_EQ(resolve(std::nullopt, std::nullopt, "a"), std::nullopt);
  // A trailing slash on the folder must not turn into a double slash in the answer.
  EXPECT_EQ(resolve(t.str("doc") + "/", root, "a"), t.str("doc") + "/a.txt");
}

TEST(Wiki, AbsoluteTargetsAreTestedAlone) {
  test::TempDir t;
  put(t.path() / "x.markdown", "");
  put(t.path() / "a.md", "");
  EXPECT_EQ(resolve(std::nullopt, std::nullopt, t.str("x")), t.str("x.markdown"));
  // a.md does exist in the folder given as dir and root, so nullopt shows that an absolute target
  // falls back to neither.
  EXPECT_EQ(resolve(t.str(), t.str(), t.str("nothing") + "/a"), std::nullopt);
  EXPECT_EQ(resolve(std::nullopt, std::nullopt, t.str("a.MD")), std::nullopt);  // taken as written
}

TEST(Wiki, DocumentExtensionKeepsItsCase) {
  test::TempDir t;
  fs::create_directories(t.path() / "root/deep");
  // The file lies one folder below the root, out of reach of the direct candidates, so only the
  // walk can find it.
  put(t.path() / "root/deep/note.md", "");
  // Note.MD is the only candidate; the walk finds note.md regardless of case.
  EXPECT_EQ(resolve(t.str("root"), t.str("root"), "Note.MD"), t.str("root/deep/note.md"));
}

TEST(Wiki, WalkPrefersExactNamesAndFollowsTheListing) {
  test::FakeLister l;
  l.tree["/r"] = {file_item("A.md"), file_item("a.md")};
  EXPECT_EQ(resolve(std::nullopt, "/r", "a", l), "/r/a.md");
  // Neither name matches exactly now, so the first one listed that differs only by case is the
  // answer.
  l.tree["/r"] = {file_item("A.md"), file_item("a.MD")};
  EXPECT_EQ(resolve(std::nullopt, "/r", "a", l), "/r/A.md");
  l.tree["/r"] = {file_item("a.txt"), file_item("a.md")};
  EXPECT_EQ(resolve(std::nullopt, "/r", "a", l), "/r/a.txt");
  // Folders A, B, C: C (listed last) is searched first, each subtree whole.
  l.tree["/r"] = {dir_item("A"), dir_item("B"), dir_item("C"), file_item("x.md")};
  // Both Y.md files differ from the target only by case, so the first one met wins. The order C,
  // B, B/deep, A puts the deeper file ahead of the one in A.
  l.tree["/r/A"] = {file_item("Y.md")};
  l.tree["/r/B"] = {dir_item("deep")};
  l.tree["/r/B/deep"] = {file_item("Y.md")};
  l.tree["/r/C"] = {};
  EXPECT_EQ(resolve(std::nullopt, "/r", "y", l), "/r/B/deep/Y.md");
  // A folder named like the target is entered, never answered; a dot
  // folder is never entered.
  l.tree["/r"] = {dir_item("a.md"), dir_item(".hidden")};
  l.tree["/r/a.md"] = {file_item("other.md")};
  l.tree["/r/.hidden"] = {file_item("a.md")};
  EXPECT_EQ(resolve(std::nullopt, "/r", "a", l), std::nullopt);
  // With a match inside, the folder a.md yields an answer, so the miss above did not come from
  // skipping that folder.
  l.tree["/r/a.md"] = {file_item("a.md")};
  EXPECT_EQ(resolve(std::nullopt, "/r", "a", l), "/r/a.md/a.md");
}

TEST(Wiki, WalkStopsAtTheEntryLimit) {
  test::FakeLister l;
  std::vector<DirItem> filler;
  // The names f0 to f19998 match no target and leave room for exactly one more entry within the
  // limit of 20,000.
  for (int i = 0; i < 19'999; ++i) filler.push_back(file_item("f" + std::to_string(i)));
  auto with = [&](std::vector<DirItem> tail) {
    auto items = filler;
    items.insert(items.end(), tail.begin(), tail.end());
    return items;
  };
  l.tree["/r"] = with({file_item("a.md")});  // the 20,000th entry
  EXPECT_EQ(resolve(std::nullopt, "/r", "a", l), "/r/a.md");
  // Here .x is entry 20,000 and a.md entry 20,001, one too late.
  l.tree["/r"] = with({file_item(".x"), file_item("a.md")});  // dot names count too
  EXPECT_EQ(resolve(std::nullopt, "/r", "a", l), std::nullopt);
  // A.md is entry 20,000; the exact a.md behind it is not reached, so the match by case stands.
  l.tree["/r"] = with({file_item("A.md"), file_item("a.md")});  // remembered before the limit
  EXPECT_EQ(resolve(std::nullopt, "/r", "a", l), "/r/A.md");
  // Entries of all folders count together.
  l.tree["/r"] = {dir_item("sub"), file_item("z")};
  // Two entries in /r and 19,999 fillers make 20,001, so a.md comes too late although its own
  // folder holds only 20,000.
  l.tree["/r/sub"] = with({file_item("a.md")});
  EXPECT_EQ(resolve(std::nullopt, "/r", "a", l), std::nullopt);
}

TEST(Wiki, LinksOnDisk) {
  test::TempDir t;
  fs::create_directories(t.path() / "real");
  put(t.path() / "real/target.md", "");
  fs::create_directory_symlink(t.path() / "real", t.path() / "linked");
  fs::create_directory_symlink(t.path(), t.path() / "real/loop");  // a cycle
  fs::create_symlink(t.path() / "gone", t.path() / "ghost.md");
  const auto found = resolve(std::nullopt, t.str(), "target");
  ASSERT_TRUE(found.has_value());
  // The same file is reachable through both folders, and which one is walked first depends on the
  // disk's listing order, so either path passes.
  EXPECT_TRUE(*found == t.str("real/target.md") || *found == t.str("linked/target.md")) << *found;
  EXPECT_EQ(resolve(std::nullopt, t.str(), "nothing"), std::nullopt);  // the cycle ends
  // A dangling link is no folder: compared by name, it can be the answer.
  EXPECT_EQ(resolve(std::nullopt, t.str(), "ghost"), t.str("ghost.md"));
}

TEST(Wiki, ThroughTheCommandChannel) {
  test::TempDir t;
  put(t.path() / "n.md", "");
  test::TestApp app;
  // The reply is JSON, hence the added quotes; the comparison relies on a temporary path that
  // needs no escaping.
  EXPECT_EQ(
      test::call_command(app, "resolve_wiki", {{"dir", t.str()}, {"root", nullptr}, {"target", "n"}}).text,
      "\"" + t.str("n.md") + "\"");
  // Leaving out dir and root is accepted like null, and finding nothing is a plain null rather
  // than an error.
  EXPECT_EQ(test::call_command(app, "resolve_wiki", {{"target", "n"}}).text, "null");
}

}  // namespace

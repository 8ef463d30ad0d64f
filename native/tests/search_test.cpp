/*
 * Searches small trees in temporary folders and compares the hits, by path, line number and
 * snippet, with expected lists. The cases on the Search fixture run once for each Road in the list
 * at the end, and both the fixture and the free search() helper take the road from the running
 * test's parameter. A generated corpus is also checked against grep for which lines match, and
 * against a one-thread search for their order. The last case sends a search through the command
 * channel and checks the JSON text.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>

#include "channel.h"
#include "fake_lister.h"
#include "files.h"
#include "services/folders.h"
#include "test_app.h"

using namespace nibrel;
namespace fs = std::filesystem;

namespace {

using test::put;

// A hit without the random temporary root, so that expected lists can be written as literals. The
// file name is left out because search() checks it against the path.
struct Found {
  std::string rel;  // path below the root
  std::uint64_t line;
  std::string text;
  bool operator==(const Found&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Found& f) {
  return o << f.rel << ":" << f.line << ":" << f.text;
}

// One road through the search: case folding or lowercasing every file, the
// vectorised or the scalar finder and UTF-8 check, one thread or several.
// Every case below runs through every road, and every road gives the same
// answer.
struct Road {
  bool fold, vectorised;
  unsigned threads;
};
// Also gives the test its name suffix, such as "fold_vector_4". It must stay unique for each road
// and use only letters, digits and underscores, or googletest rejects it.
std::ostream& operator<<(std::ostream& o, const Road& r) {
  return o << (r.fold ? "fold" : "lower") << "_" << (r.vectorised ? "vector" : "scalar") << "_" << r.threads;
}

class Search : public ::testing::TestWithParam<Road> {
 protected:
  // Filled by position: fold first, then vectorised.
  static SearchPaths paths() { return {GetParam().fold, GetParam().vectorised}; }
  // Returns raw hits for any root string, including missing roots and files, where search() needs
  // a TempDir.
  static std::vector<SearchHit> hits(const std::string& root, const std::string& query, std::uint64_t limit,
                                     const DirLister& lister = system_dir_lister()) {
    return search_in_dir_in(lister, root, query, limit, GetParam().threads, paths());
  }
};

// GetParam() is static, so this free function can read the road, but only while a parameterised
// test is running.
std::vector<Found> search(const test::TempDir& t, const std::string& query, std::uint64_t limit = 0,
                          const DirLister& lister = system_dir_lister()) {
  std::vector<Found> out;
  const Road& r = Search::GetParam();
  for (const auto& h : search_in_dir_in(lister, t.str(), query, limit, r.threads, {r.fold, r.vectorised})) {
    // rfind with position 0 is a "starts with" test. It backs the substr below, which drops the
    // root and its slash: with root "/tmp/x", "/tmp/x/a.md" becomes "a.md".
    EXPECT_EQ(h.path.rfind(t.str() + "/", 0), 0u) << h.path;
    EXPECT_EQ(h.name, fs::path(h.path).filename().string());
    out.push_back({h.path.substr(t.str().size() + 1), h.line, h.text});
  }
  return out;
}

TEST_P(Search, QueryIsTrimmedAndLowercased) {
  test::TempDir t;
  put(t.path() / "a.md", "The Word\nwordy words WORD word\nnothing\n  \tpadded  word\t \nsword");
  const std::vector<Found> expected = {{"a.md", 1, "The Word"},
                                       {"a.md", 2, "wordy words WORD word"},
                                       {"a.md", 4, "padded  word"},
                                       {"a.md", 5, "sword"}};
  // The bytes E3 80 80 are U+3000, the ideographic space, which is trimmed like an ASCII one.
  for (const char* q : {" word ", "WORD", "\xE3\x80\x80Word\t"}) EXPECT_EQ(search(t, q), expected) << q;
  // A query that is blank after trimming gives no hits, even with a root that does not exist.
  for (const char* q : {"", "   ", "\t\xE3\x80\x80"}) {
    EXPECT_TRUE(hits("/no/such/root", q, 0).empty());
  }
  EXPECT_TRUE(search(t, "wor\nd").empty());
}

TEST_P(Search, UnicodeCaseRules) {
  test::TempDir t;
  put(t.path() / "g.md",
      "ΟΔΥΣΣΕΥΣ\n\xE2\x84\xAA"
      "elvin\nİstanbul\nistanbul\n中文内容");
  // The query ends in the final sigma "ς", so the last capital sigma of the word has to lowercase
  // by its position, unlike the two in the middle.
  EXPECT_EQ(search(t, "οδυσσευς"), (std::vector<Found>{{"g.md", 1, "ΟΔΥΣΣΕΥΣ"}}));
  EXPECT_EQ(search(t, "ΟΔΥΣΣΕΥΣ"), (std::vector<Found>{{"g.md", 1, "ΟΔΥΣΣΕΥΣ"}}));
  // U+212A, the Kelvin sign, lowercases to a plain "k": three bytes become one. The snippet still
  // shows the original bytes.
  EXPECT_EQ(search(t, "kelvin"), (std::vector<Found>{{"g.md", 2,
                                                      "\xE2\x84\xAA"
                                                      "elvin"}}));
  EXPECT_EQ(search(t, "i\xCC\x87stan"), (std::vector<Found>{{"g.md", 3, "İstanbul"}}));
  EXPECT_EQ(search(t, "İSTAN"), (std::vector<Found>{{"g.md", 3, "İstanbul"}}));
  // "İ" lowercases to "i" + U+0307, so plain "istan" is not in it.
  EXPECT_EQ(search(t, "istan"), (std::vector<Found>{{"g.md", 4, "istanbul"}}));
  EXPECT_EQ(search(t, "内容"), (std::vector<Found>{{"g.md", 5, "中文内容"}}));
  // Chinese and ASCII letters together, in a file with and one without
  // U+212A (which lowercases to k).
  put(t.path() / "h.md", "前文 MarkDown 后文\n\xE2\x84\xAA文档");
  put(t.path() / "i.md", "x\n前文 markdown 后\nK文档");
  const auto hits = search(t, "文 MARKDOWN 后");
  EXPECT_EQ(hits.size(), 2u);
  EXPECT_EQ(search(t, "k文档").size(), 2u);
  // Only the "i" of U+0130's lowercase can end a match; U+212A beside a
  // needle without "k" changes nothing.
  test::TempDir u;
  put(u.path() / "j.md", "X\xC4\xB0Y\n\xE2\x84\xAA MarkDown\n");
  EXPECT_EQ(search(u, "xi"), (std::vector<Found>{{"j.md", 1, "X\xC4\xB0Y"}}));
  EXPECT_EQ(search(u, "markdown"), (std::vector<Found>{{"j.md", 2, "\xE2\x84\xAA MarkDown"}}));
  // The lowercased line is "xi", U+0307, "y", so the combining dot stands between "i" and "y".
  EXPECT_TRUE(search(u, "xiy").empty());
}

TEST_P(Search, LinesAndTheirNumbers) {
  test::TempDir t;
  // Characters that grow and shrink when lowercased come before the hits,
  // so the lowercased text is not aligned with the file.
  put(t.path() / "mixed.md", "İİİ foo\r\n中文\r\n\xE2\x84\xAA foo bar\r\n\r\nx\rfoo\r\nFOO");
  EXPECT_EQ(search(t, "foo"), (std::vector<Found>{{"mixed.md", 1, "İİİ foo"},
                                                  {"mixed.md", 3, "\xE2\x84\xAA foo bar"},
                                                  {"mixed.md", 5, "x\rfoo"},
                                                  {"mixed.md", 6, "FOO"}}));
  put(t.path() / "bom.md",
      "\xEF\xBB\xBF"
      "bom line\n");
  // A byte order mark is kept as part of the first line's text.
  EXPECT_EQ(search(t, "bom line"), (std::vector<Found>{{"bom.md", 1,
                                                        "\xEF\xBB\xBF"
                                                        "bom line"}}));
  put(t.path() / "gbk.md", "\xD6\xD0\xCE\xC4 foo");  // not UTF-8: no hits, no error
  put(t.path() / "empty.md", "");
  put(t.path() / "breaks.md", "\n\n\r\n");
  // Still the four hits of mixed.md: the "foo" in gbk.md does not count.
  EXPECT_EQ(search(t, "foo").size(), 4u);
  EXPECT_TRUE(search(t, "\r").empty());
}

TEST_P(Search, InvalidUtf8FilesGiveNoHits) {
  test::TempDir t;
  const std::string pad(100, 'a');  // puts the fault past the first 32-byte blocks
  const std::vector<std::string> bad = {
      "\xD6\xD0\xCE\xC4 foo",        // GBK
      pad + "\nfoo\n\xC0\x80",       // overlong NUL
      pad + "\xED\xA0\x80 foo",      // surrogate
      pad + "\xF4\x90\x80\x80 foo",  // above U+10FFFF
      "foo\n" + pad + "\xE6\x96",    // cut short at the end
      "foo \xE6\x96\x87\x80",        // a continuation too many
      "\xC4\xB0 foo \xFF",           // U+0130, which lowercases into ASCII, and a bad byte
  };
  for (std::size_t i = 0; i < bad.size(); ++i) put(t.path() / ("bad" + std::to_string(i) + ".md"), bad[i]);
  put(t.path() / "good.md", pad + "\nfoo \xE6\x96\x87\n");
  // One bad byte rules out the whole file, even for a match that comes before it. The query "i" is
  // there for U+0130, whose lowercase starts with that letter.
  for (const char* q : {"foo", "FOO", "文", "i"})
    for (const auto& f : search(t, q)) EXPECT_EQ(f.rel, "good.md") << q;
  // Keeps the loop above from passing merely because nothing was found.
  EXPECT_EQ(search(t, "foo").size(), 1u);
}

// A deterministic tree of Markdown files (ASCII and Chinese lines, CRLF
// ends, indented and long lines, files without a last line feed) and decoys.
void make_corpus(const fs::path& root, int files) {
  // The fixed seed gives the same tree on each run of a build, so a failure can be repeated.
  std::mt19937 rng(2024);
  const std::vector<std::string> words = {"the",    "The",  "markdown", "MarkDown", "MARKDOWN", "note",
                                          "editor", "文档", "版本",     "搜索",     "中文",     "内容",
                                          "的",     "a",    "is",       "thematic"};
  // "f.md" is a folder with a file's extension, and it is entered. The dot folders must be
  // skipped.
  const std::vector<std::string> folders = {"", "a", "a/b", "a/b/c", "d", "d/e", "f.md", ".git", "g/.trash"};
  for (const auto& f : folders) fs::create_directories(root / f);
  for (int i = 0; i < files; ++i) {
    std::string text;
    const int lines = static_cast<int>(rng() % 40);
    const std::string end = i % 7 == 0 ? "\r\n" : "\n";
    for (int l = 0; l < lines; ++l) {
      if (rng() % 10 == 0) text += "  ";
      // About one line in twenty may have up to 79 words, others up to 11. Zero words give a blank
      // line.
      const int n = static_cast<int>(rng() % (rng() % 20 == 0 ? 80 : 12));
      for (int w = 0; w < n; ++w) text += words[rng() % words.size()] + (rng() % 3 ? " " : "");
      // The last line end is left out when i is a multiple of 5: file 10 has none, file 7 ends in
      // CRLF.
      if (l + 1 < lines || i % 5) text += end;
    }
    static const char* exts[] = {".md", ".markdown", ".txt", ".mdown", ".js"};
    const std::string name = (i % 11 == 0 ? ".draft" : "n") + std::to_string(i) + exts[rng() % 5];
    put(root / folders[rng() % folders.size()] / name, text);
  }
}

// `path:line` of grep's hits over the files that the search reads.
std::set<std::string> grep_hits(const fs::path& root, const std::string& query) {
  // The flags mirror the search: fixed text, any case, four extensions, no dot names. The query
  // and root stand in single quotes, so neither may contain one, and a colon in a path would upset
  // the cut.
  const std::string cmd =
      "LC_ALL=C.UTF-8 grep -rniF --include='*.md' --include='*.markdown' --include='*.mdown' "
      "--include='*.txt' --exclude='.*' --exclude-dir='.*' -e '" +
      query + "' '" + root.string() + "' | cut -d: -f1,2";
  // A set, since grep walks the folders in its own order.
  std::set<std::string> out;
  FILE* p = ::popen(cmd.c_str(), "r");
  // An empty set then fails the comparison for any query that has hits.
  if (!p) return out;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) {
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    out.insert(line);
  }
  ::pclose(p);
  return out;
}

TEST_P(Search, HitsAreGrepsAndTheOneThreadWalks) {
  test::TempDir t;
  make_corpus(t.path(), 400);
  for (const char* q : {"qzxjvw", "markdown", "文档", "the", "的", "a"}) {
    // The largest limit stands for "no limit", as 0 would stop at 500.
    const auto all = hits(t.str(), q, UINT64_MAX);
    std::set<std::string> got;
    for (const auto& h : all) got.insert(h.path + ":" + std::to_string(h.line));
    EXPECT_EQ(got.size(), all.size()) << q;  // one hit a line
    EXPECT_EQ(got, grep_hits(t.path(), q)) << q;
    // Vectors are compared here, so order and snippets must agree too, not only the set of lines.
    EXPECT_EQ(all, search_in_dir_in(system_dir_lister(), t.str(), q, UINT64_MAX, 1)) << q;
    // With a limit, exactly the first hits of the whole walk.
    for (std::uint64_t limit : {1u, 7u, 100u, 500u, 1234u}) {
      // The min keeps the end iterator inside the vector when there are fewer hits than the limit.
      const std::vector<SearchHit> prefix(all.begin(),
                                          all.begin() + std::min<std::size_t>(limit, all.size()));
      EXPECT_EQ(hits(t.str(), q, limit), prefix) << q << " limit " << limit;
    }
  }
}

TEST_P(Search, ManySmallFoldersDoNotUseUpDescriptors) {
  test::TempDir t;
  for (int i = 0; i < 300; ++i) {
    fs::create_directory(t.path() / std::to_string(i));
    put(t.path() / std::to_string(i) / "a.md", "hit\n");
  }
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  struct rlimit low = old;
  // 300 folders against 64 descriptors: a walk that held one open for each waiting folder would
  // run out. Only the soft limit is lowered, so it can be raised again without privileges.
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  // The limit holds for the whole process, so the count is checked only after it has been
  // restored.
  const auto found = hits(t.str(), "hit", UINT64_MAX);
  ::setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(found.size(), 300u);
}

TEST_P(Search, SnippetsAreCutAt160Characters) {
  test::TempDir t;
  const std::string s160(160, 'a'), s161 = std::string(160, 'a') + "b";
  std::string cjk;
  for (int i = 0; i < 200; ++i) cjk += "中";
  std::string cjk160;
  for (int i = 0; i < 160; ++i) cjk160 += "中";
  put(t.path() / "a.md",
      "  " + s160 + "  \n" + s161 + "\n" + cjk + "\n" + std::string(170, 'x') + "needle\n");
  EXPECT_EQ(search(t, "aaa"), (std::vector<Found>{{"a.md", 1, s160}, {"a.md", 2, s160 + "…"}}));
  // Characters are counted, not bytes: the kept part is 480 bytes long.
  EXPECT_EQ(search(t, "中"), (std::vector<Found>{{"a.md", 3, cjk160 + "…"}}));
  // The cut runs from the start of the line, so a match at column 170 is missing from its own
  // snippet.
  EXPECT_EQ(search(t, "needle"), (std::vector<Found>{{"a.md", 4, std::string(160, 'x') + "…"}}));
}

TEST_P(Search, LimitsStopTheWalk) {
  test::TempDir t;
  put(t.path() / "five.md", "x1\nx2\nx3\nx4\nx5\n");
  EXPECT_EQ(search(t, "x", 2), (std::vector<Found>{{"five.md", 1, "x1"}, {"five.md", 2, "x2"}}));
  std::string many;
  for (int i = 0; i < 600; ++i) many += "hit\n";
  put(t.path() / "many.md", many);
  // A limit of 0 means the default of 500, which is no ceiling: 550 is honoured below.
  EXPECT_EQ(search(t, "hit", 0).size(), 500u);
  EXPECT_EQ(search(t, "hit", 550).size(), 550u);
}

TEST_P(Search, WalkOrderAndWhatIsRead) {
  test::TempDir t;
  for (const char* d : {"A", "B", "A/deep", ".git", "folder.md", ".hidden"})
    fs::create_directory(t.path() / d);
  for (const char* f : {"a.md", "b.md", "A/in_a.md", "A/deep/in_deep.txt", "B/in_b.markdown", ".git/x.md",
                        "folder.md/inside.md", ".dot.md", "notes.doc"})
    put(t.path() / f, "hit\n");
  test::FakeLister lister;
  lister.order[t.str()] = {"A", "a.md", "B", "b.md"};
  // A folder's own files come first, then its subfolders, the last listed first, each with its
  // whole subtree before the next. So B comes before A, and A/deep follows A.
  EXPECT_EQ(search(t, "hit", 0, lister), (std::vector<Found>{{"a.md", 1, "hit"},
                                                             {"b.md", 1, "hit"},
                                                             {"folder.md/inside.md", 1, "hit"},
                                                             {"B/in_b.markdown", 1, "hit"},
                                                             {"A/in_a.md", 1, "hit"},
                                                             {"A/deep/in_deep.txt", 1, "hit"}}));
  // Listed the other way round, the other subtree comes first.
  lister.order[t.str()] = {"b.md", "B", "a.md", "folder.md", "A"};
  EXPECT_EQ(search(t, "hit", 0, lister), (std::vector<Found>{{"b.md", 1, "hit"},
                                                             {"a.md", 1, "hit"},
                                                             {"A/in_a.md", 1, "hit"},
                                                             {"A/deep/in_deep.txt", 1, "hit"},
                                                             {"folder.md/inside.md", 1, "hit"},
                                                             {"B/in_b.markdown", 1, "hit"}}));
  // A root named with a dot is searched; a root that is a file gives nothing.
  test::TempDir u;
  fs::create_directory(u.path() / ".notes");
  put(u.path() / ".notes/n.md", "hit");
  EXPECT_EQ(hits(u.str(".notes"), "hit", 0).size(), 1u);
  EXPECT_TRUE(hits(u.str(".notes/n.md"), "hit", 0).empty());
  EXPECT_TRUE(hits(u.str("missing"), "hit", 0).empty());
}

TEST_P(Search, LinkCyclesAndSpecialFilesEnd) {
  test::TempDir t;
  fs::create_directories(t.path() / "a/b");
  put(t.path() / "a/b/x.md", "hit");
  fs::create_directory_symlink(t.path(), t.path() / "a/b/up");      // back to the root
  fs::create_directory_symlink(t.path() / "a", t.path() / "also");  // the same folder twice
  // The name has a searched extension, so only the file type can keep the search from opening it.
  ASSERT_EQ(::mkfifo(t.str("pipe.md").c_str(), 0644), 0);           // would wait for a writer
  // Each folder is searched once, whichever road reaches it first.
  const auto found = search(t, "hit");
  // Paths through the cycle never repeat as text (a/b/up/a/b/up/...), so folders must be
  // recognised by identity. The ASSERT also guards found[0] below.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].rel == "a/b/x.md" || found[0].rel == "also/b/x.md") << found[0];
}

TEST(SearchCommand, JsonThroughTheCommandChannel) {
  test::TempDir t;
  put(t.path() / "a.md", "say \"hi\"\tthere");
  test::TestApp app;
  auto r = test::call_command(app, "search_in_dir", {{"root", t.str()}, {"query", "HI"}, {"limit", 0}});
  EXPECT_TRUE(r.ok);
  // Compared as raw text, so field order and the escapes for quotes and tab are part of what is
  // checked.
  EXPECT_EQ(r.text, "[{\"path\":\"" + t.str() +
                        "/a.md\",\"name\":\"a.md\",\"line\":1,\"text\":\"say \\\"hi\\\"\\tthere\"}]");
}

// Two case methods, two finders and one or four threads: 2 * 2 * 2 = 8 roads.
INSTANTIATE_TEST_SUITE_P(EveryRoad, Search,
                         ::testing::Values(Road{true, true, 1}, Road{true, true, 4}, Road{true, false, 1},
                                           Road{true, false, 4}, Road{false, true, 1}, Road{false, true, 4},
                                           Road{false, false, 1}, Road{false, false, 4}),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

}  // namespace

#include "core/file_args.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_app.h"

namespace {

using nibrel::collect_file_args_from;

TEST(FileArgs, KeepsExistingPathsInOrderAndDropsTheRest) {
  nibrel::test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "folder");
  std::filesystem::create_directories(dir.path() / "other");
  std::ofstream(dir.path() / "a.md") << "# a";
  std::ofstream(dir.path() / "other" / "b.md") << "# b";
  const std::string abs_a = dir.str("a.md");
  struct Case {
    std::vector<std::string> args;
    std::string cwd;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      // The first element is the program path, never a file to open.
      {{abs_a}, dir.str(), {}},
      {{"nibrel", abs_a, "-x", "--automation", "missing.md", ""}, dir.str(), {abs_a}},
      // A folder passes like a file; the same path twice stays twice.
      {{"nibrel", dir.str("folder"), abs_a, abs_a}, "/", {dir.str("folder"), abs_a, abs_a}},
      // Relative paths are taken against the start's own folder and kept
      // absolute, written without "." and ".." steps or doubled slashes.
      {{"nibrel", "b.md", "../a.md", "./b.md", ".//b.md"},
       dir.str("other"),
       {dir.str("other") + "/b.md", abs_a, dir.str("other") + "/b.md", dir.str("other") + "/b.md"}},
      {{"nibrel", dir.str() + "/./other/../a.md"}, "/", {abs_a}},
      {{"nibrel", "b.md"}, dir.str(), {}},
      // A path with a NUL in it is not a path.
      {{"nibrel", abs_a + std::string("\0x", 2)}, "/", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(collect_file_args_from(c.args, c.cwd), c.kept) << c.args.size();
}

TEST(FileArgs, AStepBackAfterALinkedFolderKeepsThePathAsGiven) {
  nibrel::test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "real" / "inner");
  std::ofstream(dir.path() / "real" / "a.md") << "# real";
  std::ofstream(dir.path() / "a.md") << "# top";
  std::filesystem::create_directory_symlink(dir.path() / "real" / "inner", dir.path() / "link");
  // "link/.." is the folder "real", not the folder holding "link".
  const std::string given = dir.str("link") + "/../a.md";
  EXPECT_EQ(collect_file_args_from({"nibrel", given}, "/"), std::vector<std::string>{given});
}

}  // namespace

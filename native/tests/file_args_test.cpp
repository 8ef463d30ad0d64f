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
      // Relative paths are taken against the start's own folder and kept absolute.
      {{"nibrel", "b.md", "../a.md"},
       dir.str("other"),
       {dir.str("other") + "/b.md", dir.str("other") + "/../a.md"}},
      {{"nibrel", "b.md"}, dir.str(), {}},
      // A path with a NUL in it is not a path.
      {{"nibrel", abs_a + std::string("\0x", 2)}, "/", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(collect_file_args_from(c.args, c.cwd), c.kept) << c.args.size();
}

}  // namespace

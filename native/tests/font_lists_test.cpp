/*
 * Checks the style sheet that installed_font_lists derives from a page's CSS and a callback
 * telling which font families are missing. The result overrides only the lists that lose a family,
 * and is empty when none does. A second test records which families the callback is asked about.
 */
#include "core/font_lists.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using nibrel::installed_font_lists;

namespace {

struct Case {
  const char* name;
  const char* css;
  std::set<std::string> missing;
  const char* sheet;
};

TEST(FontLists, LeavesOutTheMissingFamilies) {
  // The dark theme sets --reading again with the family Other. Reporting Other as missing must
  // yield an empty sheet, which shows that this second definition is not read.
  const char* page =
      "a{font-family:var(--reading)}:root{--bg: #fff;--reading: -apple-system, \"PingFang SC\", "
      "\"Segoe UI\", sans-serif;--mono: \"SF Mono\", ui-monospace, monospace}"
      ":root[data-theme=dark]{--reading: Other, serif}";
  // With A and B both missing from a list that has no generic family, B is kept, so a list never
  // ends up empty. The comma case shows that splitting respects quotes: "A, B" stays one family.
  const Case cases[] = {
      {"both lists lose some",
       page,
       {"-apple-system", "Segoe UI", "SF Mono"},
       "html:root{--reading: \"PingFang SC\", sans-serif;--mono: ui-monospace, monospace;}"},
      {"one list loses some",
       page,
       {"PingFang SC"},
       "html:root{--reading: -apple-system, \"Segoe UI\", sans-serif;}"},
      {"all installed", page, {}, ""},
      {"a family missing from neither list", page, {"Other"}, ""},
      {"everything missing keeps the generics",
       page,
       {"-apple-system", "PingFang SC", "Segoe UI", "SF Mono"},
       "html:root{--reading: sans-serif;--mono: ui-monospace, monospace;}"},
      {"the last family stays", "html:root{--reading: A, B}", {"A", "B"}, "html:root{--reading: B;}"},
      {"a comma inside quotes",
       ":root{\n  --reading: \"A, B\", 'C', serif;\n}",
       {"C"},
       "html:root{--reading: \"A, B\", serif;}"},
      {"a longer name is another property",
       "html:root{--reading-w: A, serif;--reading: B, serif}",
       {"A", "B"},
       "html:root{--reading: serif;}"},
      {"no lists", "html:root{--bg: #fff}", {"A"}, ""},
  };
  for (const Case& c : cases) {
    // The set holds std::string and its default comparison takes no string_view, hence the
    // conversion.
    auto missing = [&](std::string_view family) { return c.missing.count(std::string(family)) > 0; };
    EXPECT_EQ(installed_font_lists(c.css, missing), c.sheet) << c.name;
  }
}

TEST(FontLists, AsksOnlyAboutNamedFamilies) {
  std::vector<std::string> asked;
  installed_font_lists(
      "html:root{--reading: -apple-system, \"PingFang SC\", sans-serif;--mono: X, ui-monospace, monospace}",
      [&](std::string_view family) {
        asked.emplace_back(family);
        return false;
      });
  // Generic names such as sans-serif and ui-monospace are not asked about, while -apple-system is.
  // Quoted names arrive without their quotes.
  EXPECT_EQ(asked, (std::vector<std::string>{"-apple-system", "PingFang SC", "X"}));
}

}  // namespace

/*
 * Checks the application menu as data: the tree from build_menu, the labels of recent files, the
 * event sent on a click and the parsing of key chords. Most tests build a menu from a list of
 * recent paths, walk down to a submenu by its title and compare its items as flat text lines. The
 * labels in these tables are also the lookup keys, so renaming a menu title means changing the
 * paths that lead to it.
 */
#include "core/menu.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "test_app.h"

using nibrel::Chord;
using nibrel::Menu;
using nibrel::MenuItem;

namespace {

// One line per item: "id|label|chord" for custom items ("!" before the id
// when disabled), "*label|chord" for predefined ones, "-" for a separator and
// ">title" for a submenu.
std::vector<std::string> lines(const std::vector<MenuItem>& items) {
  // Flattens one level only: a submenu shows up as its title, and its own items need another call.
  std::vector<std::string> out;
  for (const auto& it : items) {
    switch (it.kind) {
      case MenuItem::Kind::custom:
        out.push_back((it.enabled ? "" : "!") + it.id + "|" + it.label + "|" + it.accelerator);
        break;
      case MenuItem::Kind::predefined:
        out.push_back("*" + it.label + "|" + it.accelerator);
        break;
      case MenuItem::Kind::separator:
        out.push_back("-");
        break;
      case MenuItem::Kind::submenu:
        out.push_back(">" + it.label);
        break;
    }
  }
  return out;
}

Menu menu_with(const std::vector<std::string>& recents) {
  auto menu = nibrel::build_menu(recents);
  // An ASSERT macro cannot be used here, since it returns void from the enclosing function.
  EXPECT_TRUE(menu.ok());
  return menu.value();
}

// The result refers into the given items, so the menu must outlive its use. A temporary menu
// passed by a caller lasts until the end of the full expression.
const MenuItem& submenu(const std::vector<MenuItem>& items, const std::string& title) {
  for (const auto& it : items)
    if (it.kind == MenuItem::Kind::submenu && it.label == title) return it;
  ADD_FAILURE() << "no submenu " << title;
  // Static, so that the returned reference stays valid after the call. The failure above does not
  // stop the test, which goes on with this empty item.
  static MenuItem none;
  return none;
}

const MenuItem& recent_menu(const Menu& menu) {
  return submenu(submenu(menu.menus, "文件").items, "最近打开");
}

// Collects depth first, a submenu before its items. The pointers lead into the menu itself and
// hold only while it exists unchanged.
void walk(const std::vector<MenuItem>& items, std::vector<const MenuItem*>& out) {
  for (const auto& it : items) {
    out.push_back(&it);
    walk(it.items, out);
  }
}

TEST(Menu, EveryMenuInOrder) {
  Menu menu = menu_with({});
  EXPECT_EQ(lines(menu.menus),
            (std::vector<std::string>{">Nibrel", ">文件", ">编辑", ">格式", ">显示", ">窗口"}));

  struct Table {
    std::vector<std::string> path;
    std::vector<std::string> items;
  };
  // A path lists the titles from the top level down, and the items are written in the notation of
  // lines().
  const std::vector<Table> tables = {
      {{"Nibrel"},
       {"about|关于 Nibrel|", "check_update|检查更新…|", "docs|使用文档|", "-", "quit|退出 Nibrel|Ctrl+Q"}},
      {{"文件"},
       {"new|新建|Ctrl+N", "open|打开…|Ctrl+O", "open_folder|打开文件夹…|Ctrl+Shift+O", ">最近打开", "-",
        "close_tab|关闭标签页|Ctrl+W", "-", "save|保存|Ctrl+S", "save_as|另存为…|Ctrl+Shift+S",
        "versions|版本历史…|", "-", "import_docx|从 Word 导入 (.docx)…|", "-", "export_pdf|导出为 PDF…|",
        "export_html|导出为 HTML…|", "export_docx|导出为 Word…|", ">用 Pandoc 导出", "-", ">TextBundle"}},
      {{"文件", "最近打开"}, {"!recent_none|（暂无记录）|", "-", "recent_clear|清除最近记录|"}},
      {{"文件", "用 Pandoc 导出"},
       {"export_epub|EPUB (.epub)…|", "export_latex|LaTeX (.tex)…|", "export_rtf|RTF (.rtf)…|",
        "export_rst|reStructuredText (.rst)…|"}},
      {{"文件", "TextBundle"},
       {"export_textbundle|导出为 TextBundle…|", "export_textpack|导出为 TextPack（单文件）…|", "-",
        "import_textbundle|打开 TextBundle…|", "import_textpack|打开 TextPack…|"}},
      {{"编辑"},
       {"*撤销|Ctrl+Z", "*重做|Ctrl+Y", "-", "*剪切|Ctrl+X", "*拷贝|Ctrl+C", "*粘贴|Ctrl+V", "*全选|Ctrl+A",
        "-", "find|查找 / 替换…|Ctrl+F"}},
      {{"格式"},
       {"bold|加粗|Ctrl+B", "italic|斜体|Ctrl+I", "code|行内代码|", "link|链接|Ctrl+K", "-",
        "h1|一级标题|Ctrl+1", "h2|二级标题|Ctrl+2", "h3|三级标题|Ctrl+3", "-", "ul|无序列表|", "quote|引用|",
        "codeblock|代码块|", "table|表格|", "hr|分割线|"}},
      {{"显示"},
       {"zoom_in|放大|Ctrl+=", "zoom_out|缩小|Ctrl+-", "zoom_reset|实际大小|Ctrl+0", "-",
        "toggle_reading|阅读模式|Ctrl+Shift+R", "toggle_source|源代码模式|Ctrl+/", "toggle_focus|专注模式|",
        "toggle_typewriter|打字机模式|", "toggle_lines|行号|", "toggle_bigdoc|大文档模式|", "-",
        "fold_all|折叠所有标题|", "unfold_all|展开所有标题|", "-", "toggle_sidebar|切换侧栏|Ctrl+\\"}},
      {{"窗口"}, {"*最小化|Ctrl+M", "*缩放|", "-", "close_window|关闭窗口|Ctrl+Shift+W"}},
  };
  for (const auto& t : tables) {
    const std::vector<MenuItem>* items = &menu.menus;
    // Each title moves one level deeper: for the recent files the pointer goes from the top level
    // to the items of 文件, then to those of 最近打开.
    for (const auto& title : t.path) items = &submenu(*items, title).items;
    EXPECT_EQ(lines(*items), t.items) << t.path.back();
  }

  const auto& edit = submenu(menu.menus, "编辑").items;
  const auto& window = submenu(menu.menus, "窗口").items;
  using nibrel::Predefined;
  // The text lines show only label and chord of a predefined item, so a right label on a wrong
  // action would pass the tables. The actions are therefore compared here, the edit menu first and
  // then the window menu.
  std::vector<Predefined> kinds;
  for (const auto* list : {&edit, &window})
    for (const auto& it : *list)
      if (it.kind == MenuItem::Kind::predefined) kinds.push_back(it.predefined);
  EXPECT_EQ(kinds, (std::vector<Predefined>{Predefined::undo, Predefined::redo, Predefined::cut,
                                            Predefined::copy, Predefined::paste, Predefined::select_all,
                                            Predefined::minimize, Predefined::maximize}));
}

TEST(Menu, IdsAndChordsAreDistinctAndChordsParse) {
  Menu menu = menu_with({});
  std::vector<const MenuItem*> all;
  walk(menu.menus, all);
  std::set<std::string> ids;
  std::set<std::string> chords;
  std::size_t customs = 0, with_chord = 0;
  for (const auto* it : all) {
    if (it->kind == MenuItem::Kind::custom) {
      ++customs;
      ids.insert(it->id);
      // The placeholder for an empty recent list is the one custom item that must be disabled.
      EXPECT_EQ(it->enabled, it->id != "recent_none") << it->id;
    }
    if (!it->accelerator.empty()) {
      ++with_chord;
      chords.insert(it->accelerator);
      auto chord = nibrel::parse_accelerator(it->accelerator);
      // Stops the test on a chord that does not parse, before the empty optional is dereferenced
      // below.
      ASSERT_TRUE(chord) << it->accelerator;
      EXPECT_TRUE(chord->ctrl) << it->accelerator;
    }
  }
  EXPECT_EQ(customs, 51u);
  EXPECT_EQ(ids.size(), 51u);
  // The set drops duplicates, so equal sizes prove that no two items share a chord. Adding an item
  // to the menu means raising the fixed counts around this line.
  EXPECT_EQ(chords.size(), with_chord);
  EXPECT_EQ(with_chord, 28u);  // 21 custom chords and 7 predefined ones
}

TEST(Menu, RecentSubmenuListsThePathsInOrder) {
  EXPECT_EQ(lines(recent_menu(menu_with({})).items),
            (std::vector<std::string>{"!recent_none|（暂无记录）|", "-", "recent_clear|清除最近记录|"}));

  // The id carries the whole path after recent: while the label shows just the file name and its
  // folder, here a b.md and my notes. The placeholder is gone once there is a path.
  EXPECT_EQ(lines(recent_menu(menu_with({"/home/u/my notes/a b.md"})).items),
            (std::vector<std::string>{"recent:/home/u/my notes/a b.md|a b.md — my notes|", "-",
                                      "recent_clear|清除最近记录|"}));

  std::vector<std::string> ten;
  std::vector<std::string> expected;
  for (int i = 0; i < 10; ++i) {
    ten.push_back("/d" + std::to_string(i) + "/f" + std::to_string(i) + ".md");
    expected.push_back("recent:" + ten.back() + "|f" + std::to_string(i) + ".md — d" + std::to_string(i) +
                       "|");
  }
  expected.push_back("-");
  expected.push_back("recent_clear|清除最近记录|");
  EXPECT_EQ(lines(recent_menu(menu_with(ten)).items), expected);

  // A list loaded with a path twice keeps both, with one id.
  auto twice = lines(recent_menu(menu_with({"/x/a.md", "/x/a.md"})).items);
  EXPECT_EQ(twice[0], twice[1]);
  // Two recent items, the separator and the clear item.
  EXPECT_EQ(twice.size(), 4u);
}

TEST(Menu, RecentItemLabels) {
  struct Case {
    const char* path;
    const char* label;
  };
  // A trailing slash or /. is ignored, so /home/u/docs/. gives docs — u. Without a named parent
  // the file name stands alone, as for /note.md. A path ending in .. has no file name and is shown
  // whole, with its parent still added. Backslashes do not separate folders.
  for (const Case& c : std::vector<Case>{
           {"/home/u/docs/note.md", "note.md — docs"},
           {"/home/u/我的 文档/笔记 一.md", "笔记 一.md — 我的 文档"},
           {"/home/u/my_dir/__init___.md", "__init___.md — my_dir"},
           {"/note.md", "note.md"},
           {"note.md", "note.md"},
           {"docs/note.md", "note.md — docs"},
           {"./note.md", "note.md"},
           {"/home/u/docs/", "docs — u"},
           {"/home/u/docs/.", "docs — u"},
           {"/home//u", "u — home"},
           {"/", "/"},
           {"", ""},
           {"..", ".."},
           {"/home/u/..", "/home/u/.. — u"},
           {"C:\\Users\\u\\a.md", "C:\\Users\\u\\a.md"},
       })
    EXPECT_EQ(nibrel::recent_item_label(c.path), c.label) << c.path;
}

TEST(Menu, ClickSendsTheIdAsAJsonString) {
  nibrel::test::TestApp app;
  nibrel::on_menu_event(app, "quit");
  nibrel::on_menu_event(app, "recent:/home/u/我的 \"笔记\"\\a_b.md");
  // Has to stop the test when events are missing, since the lines below index into the list.
  ASSERT_EQ(app.events.size(), 2u);
  EXPECT_EQ(app.events[0], (std::pair<std::string, std::string>{"menu", "\"quit\""}));
  EXPECT_EQ(app.events[1].first, "menu");
  // The payload is JSON text with its own quotes. Inside it each quote of the id gains a backslash
  // and the single backslash is doubled.
  EXPECT_EQ(app.events[1].second, "\"recent:/home/u/我的 \\\"笔记\\\"\\\\a_b.md\"");
}

TEST(Menu, ParseAccelerator) {
  struct Case {
    const char* text;
    std::optional<Chord> chord;
  };
  // The flags of a Chord stand for Ctrl, Shift and Alt in that order. A plus sign can be the key
  // itself, so Ctrl++ parses while Ctrl+ lacks a key and fails. Unknown modifiers such as Cmd and
  // the longer key name F4 are refused.
  for (const Case& c : std::vector<Case>{
           {"Ctrl+N", Chord{true, false, false, "N"}},
           {"Ctrl+Shift+O", Chord{true, true, false, "O"}},
           {"Ctrl+-", Chord{true, false, false, "-"}},
           {"Ctrl++", Chord{true, false, false, "+"}},
           {"Ctrl+\\", Chord{true, false, false, "\\"}},
           {"Alt+F", Chord{false, false, true, "F"}},
           {"", std::nullopt},
           {"Ctrl+", std::nullopt},
           {"Cmd+N", std::nullopt},
           {"Ctrl+F4", std::nullopt},
       })
    EXPECT_EQ(nibrel::parse_accelerator(c.text), c.chord) << c.text;
}

}  // namespace

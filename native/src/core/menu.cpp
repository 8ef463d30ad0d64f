/*
 * Builds the application's menu tree, names the recent files shown in it, parses shortcut text and
 * reports chosen items to the page. Small constructors each fill a MenuItem of one kind, and
 * build_menu nests them into the top-level menus, taking the recent paths as its one input. The id
 * given to a custom item is what ties the tree to the rest: on_menu_event emits that id as a JSON
 * string in the "menu" event. Shortcuts are kept as text such as "Ctrl+Shift+S", which
 * parse_accelerator splits into modifiers and a one-byte key. There is no shared state, so a
 * changed recent list needs a new build_menu call.
 */
#include "core/menu.h"

#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

namespace nibrel {

namespace {

// The chords the predefined items show.
const char* predefined_accelerator(Predefined kind) {
  switch (kind) {
    case Predefined::undo:
      return "Ctrl+Z";
    case Predefined::redo:
      return "Ctrl+Y";
    case Predefined::cut:
      return "Ctrl+X";
    case Predefined::copy:
      return "Ctrl+C";
    case Predefined::paste:
      return "Ctrl+V";
    case Predefined::select_all:
      return "Ctrl+A";
    case Predefined::minimize:
      return "Ctrl+M";
    // An empty string stands for "no chord", the same value menu_item stores when it is given no
    // accelerator.
    case Predefined::maximize:
      return "";
  }
  // The switch has no default, so a kind added to Predefined without a case here ends up with no
  // chord.
  return "";
}

// The null check has to come first: building a std::string from a null pointer is undefined
// behaviour, so null becomes nullopt instead.
MenuItem item(const char* id, const char* label, const char* accelerator = nullptr) {
  return menu_item(id, label, accelerator ? std::optional<std::string>(accelerator) : std::nullopt);
}

// Recent entries keep the order of `recents`. The clear item is added even when the list is empty,
// after the placeholder.
MenuItem recent_submenu(const std::vector<std::string>& recents) {
  std::vector<MenuItem> items;
  // The whole path travels in the id, so "/a/x.md" becomes "recent:/a/x.md". Labels may coincide
  // for different files, which makes the id the only reliable way to tell entries apart.
  for (const auto& path : recents) items.push_back(menu_item("recent:" + path, recent_item_label(path)));
  if (recents.empty()) {
    MenuItem none = item("recent_none", "（暂无记录）");
    // The placeholder is there to be read, not chosen; disabling it marks it apart from real
    // entries.
    none.enabled = false;
    items.push_back(std::move(none));
  }
  items.push_back(separator_item());
  items.push_back(item("recent_clear", "清除最近记录"));
  return submenu_item("最近打开", std::move(items));
}

// One component of a path, as a path walker sees it: "." only at the start
// of a relative path, empty components and later "." skipped.
struct Component {
  enum class Kind { root, cur_dir, parent_dir, normal } kind;
  // A view into the string given to components(), so that string must outlive the component.
  std::string_view text;
};

// Splits at each "/" without touching the disk, so ".." is recorded and not resolved. For example,
// "/a/./b//c.md" gives root, "a", "b", "c.md", and "./a" gives cur_dir, "a". An empty path gives
// an empty list.
std::vector<Component> components(std::string_view path) {
  std::vector<Component> out;
  std::size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    out.push_back({Component::Kind::root, path.substr(0, 1)});
    i = 1;
  }
  // False after a root, so the "." in "/./a" is skipped while the one in "./a" is kept.
  bool first = out.empty();
  // The bound includes path.size(): after a trailing "/" the last pass sees an empty part and
  // skips it, and substr at exactly the end is still valid. The step to end + 1 then ends the
  // loop.
  while (i <= path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    if (part == ".") {
      if (first) out.push_back({Component::Kind::cur_dir, part});
    } else if (part == "..") {
      out.push_back({Component::Kind::parent_dir, part});
    } else if (!part.empty()) {
      out.push_back({Component::Kind::normal, part});
    }
    first = false;
    i = end + 1;
  }
  return out;
}

}  // namespace

MenuItem menu_item(std::string id, std::string label, std::optional<std::string> accelerator) {
  MenuItem m;
  m.kind = MenuItem::Kind::custom;
  m.id = std::move(id);
  m.label = std::move(label);
  // A missing accelerator is flattened to "", for which parse_accelerator returns nullopt.
  m.accelerator = accelerator.value_or("");
  return m;
}

// Sets a kind where menu_item sets an id, and takes the chord from predefined_accelerator, so
// callers give only the label.
MenuItem predefined_item(Predefined kind, std::string label) {
  MenuItem m;
  m.kind = MenuItem::Kind::predefined;
  m.predefined = kind;
  m.label = std::move(label);
  m.accelerator = predefined_accelerator(kind);
  return m;
}

MenuItem separator_item() {
  MenuItem m;
  m.kind = MenuItem::Kind::separator;
  return m;
}

MenuItem submenu_item(std::string title, std::vector<MenuItem> items) {
  MenuItem m;
  m.kind = MenuItem::Kind::submenu;
  m.label = std::move(title);
  m.items = std::move(items);
  return m;
}

// Builds the whole tree afresh on each call. The nested submenus come before the File menu because
// they are moved into it, and must not be used after that.
Result<Menu> build_menu(const std::vector<std::string>& recents) {
  MenuItem app = submenu_item("Nibrel", {
                                            item("about", "关于 Nibrel"),
                                            item("check_update", "检查更新…"),
                                            item("docs", "使用文档"),
                                            separator_item(),
                                            item("quit", "退出 Nibrel", "Ctrl+Q"),
                                        });
  MenuItem pandoc = submenu_item("用 Pandoc 导出", {
                                                       item("export_epub", "EPUB (.epub)…"),
                                                       item("export_latex", "LaTeX (.tex)…"),
                                                       item("export_rtf", "RTF (.rtf)…"),
                                                       item("export_rst", "reStructuredText (.rst)…"),
                                                   });
  MenuItem textbundle = submenu_item("TextBundle", {
                                                       item("export_textbundle", "导出为 TextBundle…"),
                                                       item("export_textpack", "导出为 TextPack（单文件）…"),
                                                       separator_item(),
                                                       item("import_textbundle", "打开 TextBundle…"),
                                                       item("import_textpack", "打开 TextPack…"),
                                                   });
  MenuItem file = submenu_item("文件", {
                                           item("new", "新建", "Ctrl+N"),
                                           item("open", "打开…", "Ctrl+O"),
                                           item("open_folder", "打开文件夹…", "Ctrl+Shift+O"),
                                           recent_submenu(recents),
                                           separator_item(),
                                           item("close_tab", "关闭标签页", "Ctrl+W"),
                                           separator_item(),
                                           item("save", "保存", "Ctrl+S"),
                                           item("save_as", "另存为…", "Ctrl+Shift+S"),
                                           item("versions", "版本历史…"),
                                           separator_item(),
                                           item("import_docx", "从 Word 导入 (.docx)…"),
                                           separator_item(),
                                           item("export_pdf", "导出为 PDF…"),
                                           item("export_html", "导出为 HTML…"),
                                           item("export_docx", "导出为 Word…"),
                                           std::move(pandoc),
                                           separator_item(),
                                           std::move(textbundle),
                                       });
  // The editing items are predefined ones without an id set here; only the find item has an id to
  // report through on_menu_event.
  MenuItem edit = submenu_item("编辑", {
                                           predefined_item(Predefined::undo, "撤销"),
                                           predefined_item(Predefined::redo, "重做"),
                                           separator_item(),
                                           predefined_item(Predefined::cut, "剪切"),
                                           predefined_item(Predefined::copy, "拷贝"),
                                           predefined_item(Predefined::paste, "粘贴"),
                                           predefined_item(Predefined::select_all, "全选"),
                                           separator_item(),
                                           item("find", "查找 / 替换…", "Ctrl+F"),
                                       });
  MenuItem format = submenu_item("格式", {
                                             item("bold", "加粗", "Ctrl+B"),
                                             item("italic", "斜体", "Ctrl+I"),
                                             item("code", "行内代码"),
                                             item("link", "链接", "Ctrl+K"),
                                             separator_item(),
                                             item("h1", "一级标题", "Ctrl+1"),
                                             item("h2", "二级标题", "Ctrl+2"),
                                             item("h3", "三级标题", "Ctrl+3"),
                                             separator_item(),
                                             item("ul", "无序列表"),
                                             item("quote", "引用"),
                                             item("codeblock", "代码块"),
                                             item("table", "表格"),
                                             item("hr", "分割线"),
                                         });
  // "Ctrl+\\" is a C++ escape for a single backslash, so its key is one byte, as parse_accelerator
  // requires. The "=", "-" and "/" keys pass for the same reason.
  MenuItem view = submenu_item("显示", {
                                           item("zoom_in", "放大", "Ctrl+="),
                                           item("zoom_out", "缩小", "Ctrl+-"),
                                           item("zoom_reset", "实际大小", "Ctrl+0"),
                                           separator_item(),
                                           item("toggle_reading", "阅读模式", "Ctrl+Shift+R"),
                                           item("toggle_source", "源代码模式", "Ctrl+/"),
                                           item("toggle_focus", "专注模式"),
                                           item("toggle_typewriter", "打字机模式"),
                                           item("toggle_lines", "行号"),
                                           item("toggle_bigdoc", "大文档模式"),
                                           separator_item(),
                                           item("fold_all", "折叠所有标题"),
                                           item("unfold_all", "展开所有标题"),
                                           separator_item(),
                                           item("toggle_sidebar", "切换侧栏", "Ctrl+\\"),
                                       });
  // Closing the window takes Ctrl+Shift+W because Ctrl+W already closes a tab in the File menu.
  MenuItem window = submenu_item("窗口", {
                                             predefined_item(Predefined::minimize, "最小化"),
                                             predefined_item(Predefined::maximize, "缩放"),
                                             separator_item(),
                                             item("close_window", "关闭窗口", "Ctrl+Shift+W"),
                                         });
  Menu menu;
  // The order of this list is the order of the top-level menus.
  menu.menus = {std::move(app),    std::move(file), std::move(edit),
                std::move(format), std::move(view), std::move(window)};
  return menu;
}

// Adds the parent folder's name so that files of the same name can be told apart:
// "/home/notes/a.md" becomes "a.md — notes". With no named parent, as in "/a.md" or "a.md", the
// label is just "a.md".
std::string recent_item_label(const std::string& path) {
  auto comps = components(path);
  const bool names_something = !comps.empty() && comps.back().kind == Component::Kind::normal;
  // A path ending in ".." or made of the root alone has no file name, so the full path serves as
  // the name. An empty path gives an empty label.
  std::string name = names_something ? std::string(comps.back().text) : path;
  // A parent exists unless the path is empty or a bare root; its name is its
  // own last component when that names something.
  if (!comps.empty() && comps.back().kind != Component::Kind::root) {
    // Dropping the last component leaves the parent's own name at the back, if it has one; a root,
    // "." or ".." there adds nothing to the label.
    comps.pop_back();
    if (!comps.empty() && comps.back().kind == Component::Kind::normal)
      return name + " — " + std::string(comps.back().text);
  }
  return name;
}

void on_menu_event(AppHandle& app, const std::string& item_id) {
  // Ids can carry file paths, and Linux file names need not be valid UTF-8. The default handler of
  // dump() throws on such bytes; `replace` writes U+FFFD in their place, so the event still goes
  // out.
  app.emit("menu", nlohmann::json(item_id).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Traced on "Ctrl+Shift+S": "Ctrl+" and "Shift+" are cut off in turn, leaving the key "S", with
// its case kept. Modifier names are case-sensitive and may come in any order; a lone "S" is a
// chord without modifiers.
std::optional<Chord> parse_accelerator(const std::string& text) {
  if (text.empty()) return std::nullopt;
  Chord chord;
  std::string_view rest = text;
  // Every part before the last "+" is a modifier; the key may itself be any
  // single character, "+" and "-" included.
  while (rest.size() > 1) {
    std::size_t plus = rest.find('+');
    // A "+" at the front would mean an empty modifier name, so "++" stops here and is then
    // rejected for its length.
    if (plus == std::string_view::npos || plus == 0) break;
    std::string_view mod = rest.substr(0, plus);
    if (mod == "Ctrl") {
      chord.ctrl = true;
    } else if (mod == "Shift") {
      chord.shift = true;
    } else if (mod == "Alt") {
      chord.alt = true;
    } else {
      // An unknown modifier rejects the whole text; skipping it would turn "Meta+S" into a plain
      // "S".
      return std::nullopt;
    }
    rest.remove_prefix(plus + 1);
  }
  // The size is counted in bytes, so "Ctrl+" (nothing left), "Ctrl+F5" and a key outside ASCII all
  // give nullopt. "Ctrl++" passes, because the loop stops once a single "+" remains.
  if (rest.size() != 1) return std::nullopt;
  chord.key = std::string(rest);
  return chord;
}

}  // namespace nibrel

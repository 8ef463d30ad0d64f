// The native menu as a plain tree: six menus of custom items (whose clicks
// go to the page as "menu" events), predefined edit and window items (which
// act without the page), separators and submenus. The shell turns the tree
// into its menu bar; nothing here needs a window.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "services/app_handle.h"
#include "util/result.h"

namespace nibrel {

// The standard items that act on their own and send no "menu" event.
enum class Predefined { undo, redo, cut, copy, paste, select_all, minimize, maximize };

struct MenuItem {
  enum class Kind { custom, predefined, separator, submenu };

  Kind kind = Kind::custom;
  // custom: the id sent to the page ("open", "recent:/path/to/a.md").
  std::string id;
  // custom and predefined: the label; submenu: the title. Shown literally.
  std::string label;
  // The chord shown beside the label, as "Ctrl+Shift+O"; empty when none.
  std::string accelerator;
  bool enabled = true;
  Predefined predefined = Predefined::undo;  // predefined only
  std::vector<MenuItem> items;               // submenu only

  bool operator==(const MenuItem&) const = default;
};

// The six top-level submenus, in order.
struct Menu {
  std::vector<MenuItem> menus;
};

// One enabled custom item.
MenuItem menu_item(std::string id, std::string label, std::optional<std::string> accelerator = std::nullopt);

// A predefined item with the program's label and its standard chord.
MenuItem predefined_item(Predefined kind, std::string label);

MenuItem separator_item();
MenuItem submenu_item(std::string title, std::vector<MenuItem> items);

// The whole menu; "最近打开" lists `recents` in order (most recent first).
Result<Menu> build_menu(const std::vector<std::string>& recents);

// The label of a recent file: its name, and " — " and its folder's name when
// the folder has one.
std::string recent_item_label(const std::string& path);

// Sends a click on a custom item to the page: the event "menu" with the item's
// id as a JSON string. Emit failures are ignored.
void on_menu_event(AppHandle& app, const std::string& item_id);

// A chord of an accelerator text, split into its modifiers and its key (one
// character, as written: "N", "=", "\\").
struct Chord {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  std::string key;

  bool operator==(const Chord&) const = default;
};

// nullopt for an empty text, an unknown modifier or a missing key.
std::optional<Chord> parse_accelerator(const std::string& text);

}  // namespace nibrel

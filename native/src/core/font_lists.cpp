#include "core/font_lists.h"

#include <vector>

#include "util/text_util.h"

namespace nibrel {

namespace {

bool is_generic(std::string_view family) {
  static constexpr std::string_view kGeneric[] = {
      "serif",         "sans-serif",   "monospace",  "cursive", "fantasy", "system-ui", "ui-serif",
      "ui-sans-serif", "ui-monospace", "ui-rounded", "math",    "emoji",   "fangsong",  "-webkit-body"};
  for (std::string_view g : kGeneric)
    if (family == g) return true;
  return false;
}

// The value of the first declaration of `property` in `css` ("" when none).
std::string_view declared_value(std::string_view css, std::string_view property) {
  for (std::size_t at = css.find(property); at != std::string_view::npos; at = css.find(property, at + 1)) {
    std::size_t colon = at + property.size();
    bool starts =
        at == 0 || css[at - 1] == '{' || css[at - 1] == ';' || css[at - 1] == ' ' || css[at - 1] == '\n';
    std::string_view rest = trim(css.substr(colon));
    if (!starts || rest.empty() || rest.front() != ':') continue;
    rest.remove_prefix(1);
    std::size_t end = rest.find_first_of(";}");
    return trim(rest.substr(0, end));
  }
  return {};
}

// The families of a list as written (quotes kept), split at the commas outside quotes.
std::vector<std::string_view> families(std::string_view list) {
  std::vector<std::string_view> out;
  char quote = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    char c = i < list.size() ? list[i] : ',';
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ',') {
      out.push_back(trim(list.substr(start, i - start)));
      start = i + 1;
    }
  }
  return out;
}

std::string_view unquoted(std::string_view family) {
  if (family.size() >= 2 && (family.front() == '"' || family.front() == '\'') &&
      family.back() == family.front())
    return family.substr(1, family.size() - 2);
  return family;
}

}  // namespace

std::string installed_font_lists(std::string_view css, const std::function<bool(std::string_view)>& missing) {
  std::string sheet;
  for (std::string_view property : kFontListProperties) {
    std::vector<std::string_view> list = families(declared_value(css, property));
    std::string kept;
    bool dropped = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
      std::string_view name = unquoted(list[i]);
      if (i + 1 < list.size() && !is_generic(name) && missing(name)) {
        dropped = true;
        continue;
      }
      if (!kept.empty()) kept += ", ";
      kept += list[i];
    }
    if (dropped) sheet += std::string(property) + ": " + kept + ";";
  }
  // Above the page's own ":root" whichever sheet comes first; a value set on
  // the element itself (a font chosen in the settings) still wins.
  return sheet.empty() ? "" : "html:root{" + sheet + "}";
}

}  // namespace nibrel

// The page's font lists with the families this machine lacks left out. The
// web engine looks each family of a list up again for every font the page
// uses (each size, weight and style), and a family that is not installed is
// a miss that costs as much as a hit; on a first start that is most of the
// time the page takes to lay its first screen out. The engine skips a
// missing family, so the shorter list draws the same.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace nibrel {

// The custom properties of the page's style sheet that hold font lists.
inline constexpr std::string_view kFontListProperties[] = {"--reading", "--mono"};

// A style sheet (a rule for `html:root`) setting each property of kFontListProperties whose first
// declaration in `css` names a family `missing` answers true for, to the
// same list without those families ("" when no list loses a family).
// Generic families (sans-serif, monospace, ...) are never asked about, and a
// list keeps its last family whatever `missing` says.
std::string installed_font_lists(std::string_view css,
                                 const std::function<bool(std::string_view family)>& missing);

}  // namespace nibrel

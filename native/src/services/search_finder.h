// The folder search's substring finder and the lowercasing of a file that
// the finder cannot search as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nibrel {

// Finds the lowercased needle in a text: with ASCII case folding (the text
// as it is) or exactly (a lowercased text). Two of the needle's rarest bytes
// are tested sixteen positions at a time (`vectorised`, where the processor
// has SSE2), or one position at a time; candidates are then compared.
class Finder {
 public:
  Finder(const std::string& needle, bool fold, bool vectorised = true);

  // The first match in [p, end), or null.
  const char* find(const char* p, const char* end) const;

 private:
  // 0x20 for a letter when folding: (x | 0x20) == 'a' holds for "a" and "A".
  char fold_mask(char c) const { return fold_ && c >= 'a' && c <= 'z' ? 0x20 : 0; }
  bool equal_at(const char* c) const;

  const std::string& n_;
  bool fold_, vectorised_;
  std::size_t a_ = 0, b_ = 0, far_ = 0;
};

// Lowercases `text` into `out` in blocks that end at line breaks.
void lower_text(std::string_view text, std::string& out);

}  // namespace nibrel

// libFuzzer target for the ZIP reader: any input either fails with one of the
// reader's texts or gives members that lie inside the input, and what it
// gives survives a write and a second read unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zip/zip.h"

namespace {

bool is_reader_text(const std::string& e) {
  using namespace nibrel;
  return e == kZipTooShort || e == kZipNoEocd || e == kZipBadCentralDir || e.starts_with(kZipNotStored) ||
         e.starts_with(kZipOutOfBounds) || e == kZipTooManyToRead;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  auto members = nibrel::read_zip_members(in);
  if (!members) {
    if (!is_reader_text(members.error())) std::abort();
    return 0;
  }
  std::uint64_t total = 0;
  for (const auto& m : *members) {
    if (m.data.data() < in.data() || m.data.data() + m.data.size() > in.data() + in.size()) std::abort();
    total += m.data.size();
  }
  if (total > size) std::abort();

  auto entries = nibrel::read_zip(in);
  if (!entries) std::abort();
  auto again = nibrel::write_zip(*entries);
  if (!again) {
    // Only a name that grew past the limit when its ill-formed bytes became
    // U+FFFD can be refused.
    for (const auto& e : *entries)
      if (e.name.size() > nibrel::kZipMaxNameBytes) return 0;
    std::abort();
  }
  auto back = nibrel::read_zip(*again);
  if (!back || *back != *entries) std::abort();
  return 0;
}

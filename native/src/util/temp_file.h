// Temporary files for outside programs, in $TMPDIR (else /tmp).
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace nibrel {

// The system's temporary folder: $TMPDIR when set and not empty, else /tmp.
std::string temp_dir();

// The name prefixes of the temporary files that outside programs read.
inline constexpr std::string_view kExportTempPrefix = "nibrel-export-";
inline constexpr std::string_view kUploadTempPrefix = "nibrel-upload-";

// Removes from the temporary folder the files that TempFile made with one
// of the prefixes above for a process that is gone (a crash leaves them):
// the prefix, a process id, "-", twelve letters and digits, "." and one or
// more letters and digits; regular files of ours only.
void remove_stale_temp_files();

// A file of its own in the temporary folder, removed when the object goes.
// The name is `prefix`, this process's id, "-", twelve random letters and
// digits, then `suffix`. It is created exclusively with mode 0600, so
// nothing planted under that name (a symbolic link included) is followed or
// reused.
class TempFile {
 public:
  // Creates the file and writes `data` to it. On failure the system's error
  // text; a file begun is removed again.
  static Result<TempFile> create(std::string_view prefix, std::string_view suffix, std::string_view data);

  TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  ~TempFile();

  const std::string& path() const { return path_; }

 private:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace nibrel

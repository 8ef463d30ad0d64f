// TextPack archives: a folder bundle packed into a store-only ZIP, and back.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "util/result.h"

namespace nibrel::bodies {

// Name and content pairs, in the order the page sends them.
using Pairs = std::vector<std::pair<std::string, std::string>>;

Status write_textpack(const std::string& out_path, const Pairs& files, const Pairs& texts);
Status unzip_textpack(const std::string& src_path, const std::string& dest_dir);

}  // namespace nibrel::bodies

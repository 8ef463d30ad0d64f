// Outside programs: pandoc for exports, the user's upload command for
// pasted images. Both block until the program ends; callers run them off
// the main thread.
#pragma once

#include <string>

#include "util/result.h"

namespace nibrel::bodies {

Result<bool> has_pandoc();
Status pandoc_export(const std::string& content, const std::string& out_path, const std::string& format,
                     const std::string& resource_dir);
Result<std::string> upload_image(const std::string& command, const std::string& ext,
                                 const std::string& data_base64);

}  // namespace nibrel::bodies

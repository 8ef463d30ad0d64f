// The document files service: reading and writing the page's files, their
// existence and modification times, and handing addresses to the system.
// Typed arguments in, a value or an error text out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/app_handle.h"
#include "services/records.h"
#include "util/result.h"

namespace nibrel::bodies {

// An error when `path` is a file larger than the page can receive in one
// answer; ok() otherwise (a file that cannot be looked at is left to the read).
Status check_fits_page(const std::string& path);
// The UTF-8 text of a file, refused unread when the page could not receive it.
Result<std::string> read_text_file(const std::string& path);
// The start of the error of a save that must write the file in place and
// could not keep its old text first; the reason follows. The file is as it was.
inline constexpr std::string_view kBackupFailed = "无法先备份原内容，文件未改动：";

Status write_text_file(AppHandle& app, const std::string& path, const std::string& content);
Result<std::string> read_file_base64(const std::string& path);
Status write_binary_file(const std::string& path, const std::string& data_base64);
Result<std::string> read_image_data_url(const std::string& path);
// Where the page shows the picture at `path` from (the local-file scheme)
// without reading it: refused wherever read_image_data_url would refuse it,
// with the same error text (a missing or special file, a folder, a picture
// whose data URL the page could not receive).
Result<ImageSource> image_source(const std::string& path);
Status copy_file(const std::string& src, const std::string& dest);
Result<std::vector<bool>> paths_exist(const std::vector<std::string>& paths);
// Where each path leads with every link followed and every "." and ".."
// taken (the absolute path without links), or none when it leads nowhere.
Result<std::vector<std::optional<std::string>>> real_paths(const std::vector<std::string>& paths);
Result<std::optional<std::uint64_t>> file_mtime(const std::string& path);
// The stamp of the regular file at `path`; none when no file has that name
// (nor a folder on the way). A folder or device fails with its error.
Result<std::optional<FileStamp>> file_stamp(const std::string& path);
Status open_external(const std::string& url);

}  // namespace nibrel::bodies

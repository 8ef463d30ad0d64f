// The bodies behind the page's commands, as the command layer calls them:
// typed arguments in, a value or an error text out. Each is defined by the
// service that owns it; a service that is not there yet answers an error
// text saying so (see not_built()).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_handle.h"
#include "app_state.h"
#include "records.h"
#include "result.h"

namespace nibrel::bodies {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The error text of a command whose body this build does not have yet.
Error not_built(const char* command);

// Files
Result<std::string> read_text_file(const std::string& path);
Status write_text_file(const std::string& path, const std::string& content);
Result<std::string> read_file_base64(const std::string& path);
Status write_binary_file(const std::string& path, const std::string& data_base64);
Result<std::string> read_image_data_url(const std::string& path);
Status copy_file(const std::string& src, const std::string& dest);
Result<std::vector<bool>> paths_exist(const std::vector<std::string>& paths);
Result<std::optional<std::uint64_t>> file_mtime(const std::string& path);
Status open_external(const std::string& url);

// Folders
Result<std::vector<DirEntry>> list_dir(const std::string& path);
Result<std::vector<SearchHit>> search_in_dir(const std::string& root, const std::string& query,
                                             std::uint64_t limit);
Result<std::optional<std::string>> resolve_wiki(const std::optional<std::string>& dir,
                                                const std::optional<std::string>& root,
                                                const std::string& target);

// Versions
Status snapshot_version(AppHandle& app, const std::string& path);
Status snapshot_content(AppHandle& app, const std::string& path, const std::string& content);
Result<std::vector<VersionEntry>> list_versions(AppHandle& app, const std::string& path);
Result<std::string> read_version(AppHandle& app, const std::string& path, const std::string& id);
Status delete_version(AppHandle& app, const std::string& path, const std::string& id);
Status clear_versions(AppHandle& app, const std::string& path);

// Recovery
Status write_recovery(AppHandle& app, const std::optional<std::string>& path,
                      const std::string& content, const std::string& saved_at);
Result<std::optional<Recovery>> read_recovery(AppHandle& app);
Status clear_recovery(AppHandle& app);

// Pending opens and recent files
Result<std::vector<std::string>> take_pending_open(PendingOpen& pending, FrontendReady& ready);
Status add_recent(AppHandle& app, RecentFiles& recents, const std::string& path);
Status remove_recent(AppHandle& app, RecentFiles& recents, const std::string& path);
Status clear_recents(AppHandle& app, RecentFiles& recents);

// Outside programs
Result<bool> has_pandoc();
Status pandoc_export(const std::string& content, const std::string& out_path,
                     const std::string& format, const std::string& resource_dir);
Result<std::string> upload_image(const std::string& command, const std::string& ext,
                                 const std::string& data_base64);

// TextPack
Status write_textpack(const std::string& out_path, const Pairs& files, const Pairs& texts);
Status unzip_textpack(const std::string& src_path, const std::string& dest_dir);

// PDF (run on a worker thread, not the main thread)
Status export_pdf(AppHandle& app, const std::string& path, const std::array<double, 4>& rect,
                  std::uint64_t pages);
Status export_pdf_native_win(AppHandle& app, const std::string& path);

}  // namespace nibrel::bodies

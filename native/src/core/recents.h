// The recent-files list: at most ten paths, most recent first, mirrored in
// recents.json in the application data folder and shown in "最近打开".
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "services/app_handle.h"
#include "util/result.h"

namespace nibrel {

inline constexpr std::size_t MAX_RECENTS = 10;
// A loaded list keeps at most this many entries, and a file larger than
// MAX_RECENTS_FILE_BYTES is not read: no recents file can hold up the start.
inline constexpr std::size_t MAX_LOADED_RECENTS = 100;
inline constexpr std::uintmax_t MAX_RECENTS_FILE_BYTES = 1 << 20;

// <app data>/recents.json; nullopt when the data folder cannot be named.
std::optional<std::filesystem::path> recents_json_path(const AppHandle& app);

// The stored list as stored (not deduplicated; its first MAX_LOADED_RECENTS
// entries); empty when the file is missing, unreadable, larger than
// MAX_RECENTS_FILE_BYTES, not UTF-8 or not a JSON array of strings.
std::vector<std::string> load_recents(const AppHandle& app);

// The file's content: a compact JSON array of the paths.
std::string recents_json(const std::vector<std::string>& list);

// Replaces recents.json with `list`, creating the folder; failures are ignored.
void save_recents(const AppHandle& app, const std::vector<std::string>& list);

// Removes every entry equal byte for byte to `path`; the rest keep their order.
void remove_path(std::vector<std::string>& list, const std::string& path);

// Rebuilds the native menu from a copy of the current list (taken under its
// lock, released before the rebuild).
void refresh_recent_menu(AppHandle& app, RecentFiles& recents);

namespace bodies {

Status add_recent(AppHandle& app, RecentFiles& recents, const std::string& path);
Status remove_recent(AppHandle& app, RecentFiles& recents, const std::string& path);
Status clear_recents(AppHandle& app, RecentFiles& recents);

}  // namespace bodies

}  // namespace nibrel

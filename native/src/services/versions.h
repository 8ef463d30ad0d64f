// The version store: per-document snapshot folders under
// {application data}/versions, named by the FNV-1a hash of the document
// path, holding path.txt and one "{ms}.md" file per snapshot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/app_handle.h"
#include "services/records.h"
#include "util/dir_lister.h"
#include "util/result.h"

namespace nibrel {

inline constexpr std::size_t SNAPSHOT_KEEP = 100;

// The error text when the application data directory cannot be named.
inline constexpr const char* kNoAppDataDir = "无法定位应用数据目录";

struct SnapshotFile {
  std::uint64_t ms = 0;  // the number in the file name
  std::string path;      // the file's full path
  bool operator==(const SnapshotFile&) const = default;
};

// 16 lowercase hex digits of the 64-bit FNV-1a hash of the path's bytes.
std::string document_key(std::string_view path);

// {application data}/versions/{key}; none without an application data
// directory. Creates nothing.
std::optional<std::string> versions_dir(const AppHandle& app, const std::string& path);

// The snapshot that the entry `name` of `folder` stands for: extension
// exactly "md", the stem "+"? then ASCII digits up to 2^64 - 1.
std::optional<SnapshotFile> parse_snapshot_entry(const std::string& folder, std::string_view name);

// The snapshots in `folder`, newest (largest number) first, equal numbers
// in listing order; empty when the folder cannot be listed.
std::vector<SnapshotFile> list_snapshots(const DirLister& lister, const std::string& folder);

// Stores `content` as the newest snapshot of document `path`, unless the
// newest one holds the same text; then keeps SNAPSHOT_KEEP snapshots, never
// pruning the one just written.
Status save_snapshot(AppHandle& app, const DirLister& lister, const std::string& path,
                     const std::string& content);

// A version id as the page passes it back: ASCII digits, then ".md".
bool is_valid_version_id(std::string_view id);

namespace bodies {

Status snapshot_version(AppHandle& app, const std::string& path);
Status snapshot_content(AppHandle& app, const std::string& path, const std::string& content);
Result<std::vector<VersionEntry>> list_versions(AppHandle& app, const std::string& path);
Result<std::string> read_version(AppHandle& app, const std::string& path, const std::string& id);
Status delete_version(AppHandle& app, const std::string& path, const std::string& id);
Status clear_versions(AppHandle& app, const std::string& path);

}  // namespace bodies

}  // namespace nibrel

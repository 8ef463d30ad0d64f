// The crash-recovery slot: one record in {application data}/recovery.json.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/app_handle.h"
#include "services/records.h"
#include "util/dir_lister.h"
#include "util/result.h"

namespace nibrel {

// {application data}/recovery.json; none without an application data
// directory. Creates nothing.
std::optional<std::string> recovery_json_path(const AppHandle& app);

// Appends the file form of `r`: {"path":…,"content":…,"saved_at":…},
// compact, "path" null when absent, strings escaped only where JSON needs it
// (control characters as \b \t \n \f \r or \u00xx), all else plain UTF-8.
void serialize_recovery(std::string& out, const Recovery& r);

// Reads a record leniently: strict JSON (a byte-order mark refused), either
// an object with "content" and "saved_at" strings and an optional "path"
// string or null, each at most once, other members skipped; or an array of
// exactly [path, content, saved_at]. Only white space may follow.
Result<Recovery> deserialize_recovery(std::string_view text);

// Further records, beside recovery.json, of other documents with unsaved
// text: {application data}/recovery/{key}.json, each in the form of
// recovery.json. A key is 1 to 64 of A-Z, a-z, 0-9, "-" and "_".
bool is_recovery_key(std::string_view key);

// The keys of the stored further records, oldest first (by modification
// time), listed through `lister`; none when there is no folder or it cannot
// be read.
std::vector<std::string> list_recovery_records_in(AppHandle& app, const DirLister& lister);

namespace bodies {

Status write_recovery_record(AppHandle& app, const std::string& key, const std::optional<std::string>& path,
                             const std::string& content, const std::string& saved_at);
// list_recovery_records_in with the system's lister.
Result<std::vector<std::string>> list_recovery_records(AppHandle& app);
// The record of `key`, or null when there is none or it is not valid.
Result<std::optional<Recovery>> read_recovery_record(AppHandle& app, const std::string& key);
// Deletes the record of `key`; every error ignored.
Status clear_recovery_record(AppHandle& app, const std::string& key);

Status write_recovery(AppHandle& app, const std::optional<std::string>& path, const std::string& content,
                      const std::string& saved_at);
Result<std::optional<Recovery>> read_recovery(AppHandle& app);
Status clear_recovery(AppHandle& app);

}  // namespace bodies

}  // namespace nibrel

// Placeholder bodies for the document services not in this build yet.
#include "../bodies.h"

namespace nibrel::bodies {

// Answers the document, search, version and recovery calls with whatever not_built returns for the
// function's own name. The parameters are unnamed, so no path, text or handle is looked at here.
// Each function returns that value directly, so it must convert to Status as well as to every
// Result type used. No state is shared, and the calls may come in any order.
Result<std::string> read_text_file(const std::string&) { return not_built("read_text_file"); }
Status write_text_file(const std::string&, const std::string&) { return not_built("write_text_file"); }
Result<std::string> read_file_base64(const std::string&) { return not_built("read_file_base64"); }
Status write_binary_file(const std::string&, const std::string&) { return not_built("write_binary_file"); }
Result<std::string> read_image_data_url(const std::string&) { return not_built("read_image_data_url"); }
Status copy_file(const std::string&, const std::string&) { return not_built("copy_file"); }
Result<std::vector<bool>> paths_exist(const std::vector<std::string>&) { return not_built("paths_exist"); }
// An empty optional is itself an answer (no time to give), so the placeholder goes through
// not_built instead of returning one.
Result<std::optional<std::uint64_t>> file_mtime(const std::string&) { return not_built("file_mtime"); }
Status open_external(const std::string&) { return not_built("open_external"); }
Result<std::vector<DirEntry>> list_dir(const std::string&) { return not_built("list_dir"); }
// search.cpp defines this same function with the same parameters; linking both objects into one
// program would define the symbol twice, so a build takes one or the other.
Result<std::vector<SearchHit>> search_in_dir(const std::string&, const std::string&, std::uint64_t) {
  return not_built("search_in_dir");
}
Result<std::optional<std::string>> resolve_wiki(const std::optional<std::string>&,
                                                const std::optional<std::string>&, const std::string&) {
  return not_built("resolve_wiki");
}
Status snapshot_version(AppHandle&, const std::string&) { return not_built("snapshot_version"); }
Status snapshot_content(AppHandle&, const std::string&, const std::string&) {
  return not_built("snapshot_content");
}
Result<std::vector<VersionEntry>> list_versions(AppHandle&, const std::string&) {
  return not_built("list_versions");
}
Result<std::string> read_version(AppHandle&, const std::string&, const std::string&) {
  return not_built("read_version");
}
Status delete_version(AppHandle&, const std::string&, const std::string&) { return not_built("delete_version"); }
Status clear_versions(AppHandle&, const std::string&) { return not_built("clear_versions"); }
Status write_recovery(AppHandle&, const std::optional<std::string>&, const std::string&, const std::string&) {
  return not_built("write_recovery");
}
Result<std::optional<Recovery>> read_recovery(AppHandle&) { return not_built("read_recovery"); }
Status clear_recovery(AppHandle&) { return not_built("clear_recovery"); }

}  // namespace nibrel::bodies

/*
 * Keeps one list of recent paths in step across memory, a JSON file and the native menu. The add,
 * remove and clear bodies follow one pattern: edit the shared vector and write the file while
 * holding recents.lock, then release it and rebuild the menu from a copy. Loading stands apart: it
 * returns a fresh list, leaves the shared one alone, and answers an empty list for whatever it
 * cannot use.
 */
#include "core/recents.h"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "util/fs_util.h"

namespace nibrel {

std::optional<std::filesystem::path> recents_json_path(const AppHandle& app) {
  auto dir = app.app_data_dir();
  if (!dir) return std::nullopt;
  return *dir / "recents.json";
}

std::vector<std::string> load_recents(const AppHandle& app) {
  auto path = recents_json_path(app);
  if (!path) return {};
  std::error_code ec;
  const auto size = std::filesystem::file_size(*path, ec);
  // A failed size query is not an answer by itself; the read below then decides.
  if (!ec && size > MAX_RECENTS_FILE_BYTES) return {};
  auto text = read_file(path->string());
  if (!text.ok()) return {};
  // The parser rejects invalid UTF-8 inside strings, and any byte outside
  // ASCII outside a string is not JSON either.
  auto doc = nlohmann::json::parse(text.value(), nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return {};
  std::vector<std::string> list;
  list.reserve(std::min(doc.size(), MAX_LOADED_RECENTS));
  for (const auto& entry : doc) {
    // One entry that is no string discards the whole list, even past the hundredth, because the
    // loop goes on checking after the list is full.
    if (!entry.is_string()) return {};
    if (list.size() < MAX_LOADED_RECENTS) list.push_back(entry.get<std::string>());
  }
  return list;
}

std::string recents_json(const std::vector<std::string>& list) {
  // Paths come from JSON (the page or the file), so they are valid UTF-8;
  // a stray invalid byte is replaced rather than failing the write.
  return nlohmann::json(list).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void save_recents(const AppHandle& app, const std::vector<std::string>& list) {
  auto path = recents_json_path(app);
  if (!path) return;
  (void)create_parent_dirs(path->string());
  (void)replace_file(path->string(), recents_json(list));
}

void remove_path(std::vector<std::string>& list, const std::string& path) { std::erase(list, path); }

void refresh_recent_menu(AppHandle& app, RecentFiles& recents) {
  std::vector<std::string> copy;
  {
    std::lock_guard<std::mutex> hold(recents.lock);
    copy = recents.paths;
  }
  app.refresh_recent_menu(copy);
}

namespace bodies {

Status add_recent(AppHandle& app, RecentFiles& recents, const std::string& path) {
  {
    std::lock_guard<std::mutex> hold(recents.lock);
    // Removing first keeps the path from appearing twice: adding c to [a, b, c] gives [c, a, b].
    remove_path(recents.paths, path);
    recents.paths.insert(recents.paths.begin(), path);
    if (recents.paths.size() > MAX_RECENTS) recents.paths.resize(MAX_RECENTS);
    // Written under the lock, so the file sees concurrent edits in the order the list did.
    save_recents(app, recents.paths);
  }
  // Must stay outside the block above: the refresh locks the same mutex, which is not recursive.
  refresh_recent_menu(app, recents);
  return ok();
}

Status remove_recent(AppHandle& app, RecentFiles& recents, const std::string& path) {
  {
    std::lock_guard<std::mutex> hold(recents.lock);
    remove_path(recents.paths, path);
    save_recents(app, recents.paths);
  }
  refresh_recent_menu(app, recents);
  return ok();
}

Status clear_recents(AppHandle& app, RecentFiles& recents) {
  {
    std::lock_guard<std::mutex> hold(recents.lock);
    recents.paths.clear();
    save_recents(app, recents.paths);
  }
  refresh_recent_menu(app, recents);
  return ok();
}

}  // namespace bodies

}  // namespace nibrel

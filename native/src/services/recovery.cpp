/*
 * Keeps unsaved text on disk as JSON records: one in recovery.json and others in the recovery
 * folder, named by key. Writes pass through write_record_file, which serializes the record and
 * replaces the file. Reads pass through read_record_file and deserialize_recovery, where
 * RecordReader takes the parser's events and builds the record without a JSON tree. A key has to
 * pass is_recovery_key before it becomes part of a file name. Nothing is held in memory between
 * calls, so the files are the only state.
 */
#include "services/recovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <tuple>

#include "services/documents.h"
#include "services/versions.h"
#include "util/fs_util.h"
#include "util/json_text.h"
#include "util/text_util.h"

namespace nibrel {

namespace {

using nlohmann::json;

// Collects the record's three fields from the parser's events, refusing
// anything that does not fit (and stopping the parse at once).
class RecordReader : public nlohmann::json_sax<json> {
 public:
  bool null() override { return scalar(Kind::null, nullptr); }
  // Kind::other is refused for the three known fields but passes under another name or inside a
  // nested value, so {"content":1} fails while {"x":1} is merely skipped as a member.
  bool boolean(bool) override { return scalar(Kind::other, nullptr); }
  bool number_integer(number_integer_t) override { return scalar(Kind::other, nullptr); }
  bool number_unsigned(number_unsigned_t) override { return scalar(Kind::other, nullptr); }
  bool number_float(number_float_t, const string_t&) override { return scalar(Kind::other, nullptr); }
  bool string(string_t& s) override { return scalar(Kind::string, &s); }
  bool binary(binary_t&) override { return scalar(Kind::other, nullptr); }
  bool start_object(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    // Only keys of the record itself choose a field; a "content" key inside a skipped nested
    // object must not redirect field_.
    if (depth_ == 1) {
      if (k == "path")
        field_ = 0;
      else if (k == "content")
        field_ = 1;
      else if (k == "saved_at")
        field_ = 2;
      else
        field_ = -1;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  // Needed even after a successful parse, as absent members raise no event. An object without
  // "path" gives a record with no path, while the array ["p","c"] gives none because seen_[2] is
  // still false.
  std::optional<Recovery> result() const {
    if (!root_seen_ || !seen_[1] || !seen_[2]) return std::nullopt;
    if (root_is_array_ && !seen_[0]) return std::nullopt;
    return Recovery{path_, content_, saved_at_};
  }

 private:
  enum class Kind { null, string, other, container };

  // A value at the top level of the record: field_ says which field it is.
  bool member(Kind kind, std::string* s) {
    if (field_ < 0) return true;  // a member of another name: skipped
    // A repeated member fails the whole record instead of letting the last one win.
    if (seen_[field_]) return false;
    seen_[field_] = true;
    // The string is the parser's own buffer, passed by mutable reference, so it can be moved from
    // rather than copied.
    if (kind == Kind::string) {
      (field_ == 0 ? path_.emplace() : field_ == 1 ? content_ : saved_at_) = std::move(*s);
      return true;
    }
    // A null "path" leaves path_ empty but marked as seen; null elsewhere, or a number, boolean or
    // container in a known field, ends the parse.
    return kind == Kind::null && field_ == 0;
  }
  bool scalar(Kind kind, std::string* s) {
    if (depth_ == 0) return false;  // a bare scalar is no record
    // Values deeper than the record's own level belong to a skipped member and are accepted
    // unexamined.
    if (depth_ > 1) return true;
    if (root_is_array_ && !next_element()) return false;
    return member(kind, s);
  }
  // At depth 1 a container is itself a member's value: under an unknown name it is entered and its
  // contents ignored, while in a known field or as an array element it is refused.
  bool open(bool object) {
    if (depth_ == 0) {
      if (root_seen_) return false;
      root_seen_ = true;
      root_is_array_ = !object;
    } else if (depth_ == 1) {
      if (root_is_array_ && !next_element()) return false;
      if (!member(Kind::container, nullptr)) return false;
    }
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  // Array elements take their field from their position: the first gets field_ 0 (path), the third
  // 2 (saved_at), and a fourth is refused.
  bool next_element() {
    if (elements_ >= 3) return false;
    field_ = elements_++;
    return true;
  }

  // Number of containers now open: 0 outside the record, 1 directly inside it, more inside a
  // skipped member.
  int depth_ = 0;
  bool root_seen_ = false, root_is_array_ = false;
  // field_ indexes seen_: 0 path, 1 content, 2 saved_at, and -1 for a member to skip.
  int field_ = -1, elements_ = 0;
  bool seen_[3] = {false, false, false};
  std::optional<std::string> path_;
  std::string content_, saved_at_;
};

constexpr const char* kBadKey = "恢复记录的名称无效";

// {application data}/recovery; none without an application data directory.
std::optional<std::string> records_dir(const AppHandle& app) {
  const auto data = app.app_data_dir();
  if (!data) return std::nullopt;
  return join_path(data->string(), "recovery");
}

// A stored record file's content as a record, or none.
std::optional<Recovery> read_record_file(const std::string& file) {
  // Asked before read_file, so a refused file is not loaded; this and each later failure become
  // "no record", without a reason.
  if (!bodies::check_fits_page(file)) return std::nullopt;
  auto bytes = read_file(file);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  auto r = deserialize_recovery(*bytes);
  if (!r) return std::nullopt;
  return std::move(*r);
}

Status write_record_file(const std::string& file, const std::optional<std::string>& path,
                         const std::string& content, const std::string& saved_at) {
  // The recovery folder may not exist before the first keyed record is written.
  if (Status s = create_parent_dirs(file); !s) return s;
  std::string bytes;
  serialize_recovery(bytes, Recovery{path, content, saved_at});
  // Replaced whole through a temporary file: a crash mid-write keeps the
  // record that was there before.
  return replace_file(file, bytes);
}

}  // namespace

// Neither "." nor "/" is allowed, so a key cannot lead out of the folder: "../a" fails at its
// first character.
bool is_recovery_key(std::string_view key) {
  if (key.empty() || key.size() > 64) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

std::optional<std::string> recovery_json_path(const AppHandle& app) {
  const auto data = app.app_data_dir();
  if (!data) return std::nullopt;
  return join_path(data->string(), "recovery.json");
}

// An absent path is written as null, which RecordReader reads back as absent: content "a" saved at
// "t" gives {"path":null,"content":"a","saved_at":"t"}.
void serialize_recovery(std::string& out, const Recovery& r) {
  out += "{\"path\":";
  if (r.path)
    append_json_string(out, *r.path);
  else
    out += "null";
  out += ",\"content\":";
  append_json_string(out, r.content);
  out += ",\"saved_at\":";
  append_json_string(out, r.saved_at);
  out += '}';
}

Result<Recovery> deserialize_recovery(std::string_view text) {
  // The parser would pass over a byte-order mark; the file must not have one.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return err("a byte-order mark is not JSON");
  RecordReader reader;
  // The final true makes text after the record an error, and the false keeps comments from being
  // accepted.
  if (!json::sax_parse(text.begin(), text.end(), &reader, nlohmann::detail::input_format_t::json, true,
                       false))
    return err("not a recovery record");
  auto r = reader.result();
  if (!r) return err("not a recovery record");
  return std::move(*r);
}

// ---- the commands -----------------------------------------------------------

Status bodies::write_recovery(AppHandle& app, const std::optional<std::string>& path,
                              const std::string& content, const std::string& saved_at) {
  const auto file = recovery_json_path(app);
  if (!file) return err(kNoAppDataDir);
  return write_record_file(*file, path, content, saved_at);
}

Result<std::optional<Recovery>> bodies::read_recovery(AppHandle& app) {
  const auto file = recovery_json_path(app);
  if (!file) return std::optional<Recovery>();
  // Asked here as well so that its error reaches the caller; read_record_file alone would turn it
  // into an empty result.
  if (Status s = check_fits_page(*file); !s) return Error{s.error()};
  return read_record_file(*file);
}

Status bodies::clear_recovery(AppHandle& app) {
  // The result of unlink is ignored, so clearing a record that is not there also succeeds.
  if (const auto file = recovery_json_path(app)) ::unlink(file->c_str());
  return ok();
}

Status bodies::write_recovery_record(AppHandle& app, const std::string& key,
                                     const std::optional<std::string>& path, const std::string& content,
                                     const std::string& saved_at) {
  // Writing reports a bad key, since the text would otherwise be lost silently; reading and
  // clearing treat it as a record that does not exist.
  if (!is_recovery_key(key)) return err(kBadKey);
  const auto dir = records_dir(app);
  if (!dir) return err(kNoAppDataDir);
  return write_record_file(join_path(*dir, key + ".json"), path, content, saved_at);
}

std::vector<std::string> list_recovery_records_in(AppHandle& app, const DirLister& lister) {
  std::vector<std::string> keys;
  const auto dir = records_dir(app);
  if (!dir) return keys;
  auto listing = lister.list(*dir);
  if (!listing) return keys;
  std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> found;
  for (const DirItem& item : listing->items) {
    std::string_view name = item.name;
    if (!name.ends_with(".json")) continue;
    name.remove_suffix(5);
    // A file named just ".json" leaves an empty key here and is passed over.
    if (!is_recovery_key(name)) continue;
    // Only regular files count, links not followed; the listing's folder
    // answers by name where the lister keeps it open.
    struct stat st;
    const int at = listing->folder_fd ? *listing->folder_fd : AT_FDCWD;
    const std::string where = listing->folder_fd ? item.name : join_path(*dir, item.name);
    // A file that vanished after the listing fails fstatat and is skipped too.
    if (::fstatat(at, where.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    found.emplace_back(st.st_mtim.tv_sec, st.st_mtim.tv_nsec, std::string(name));
  }
  // Tuples compare by seconds, then nanoseconds, then key, so records with equal times still come
  // in a fixed order: (5, 0, "b") precedes (5, 1, "a").
  std::sort(found.begin(), found.end());
  for (auto& f : found) keys.push_back(std::move(std::get<2>(f)));
  return keys;
}

Result<std::vector<std::string>> bodies::list_recovery_records(AppHandle& app) {
  return list_recovery_records_in(app, system_dir_lister());
}

Result<std::optional<Recovery>> bodies::read_recovery_record(AppHandle& app, const std::string& key) {
  const auto dir = records_dir(app);
  // A missing data directory or an invalid key answers like an absent record, not as an error.
  if (!dir || !is_recovery_key(key)) return std::optional<Recovery>();
  return read_record_file(join_path(*dir, key + ".json"));
}

Status bodies::clear_recovery_record(AppHandle& app, const std::string& key) {
  const auto dir = records_dir(app);
  // The key is checked before the path is built, so an invalid one deletes nothing and still
  // returns ok.
  if (dir && is_recovery_key(key)) ::unlink(join_path(*dir, key + ".json").c_str());
  return ok();
}

}  // namespace nibrel

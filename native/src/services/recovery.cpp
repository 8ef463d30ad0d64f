#include "services/recovery.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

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
    if (seen_[field_]) return false;
    seen_[field_] = true;
    if (kind == Kind::string) {
      (field_ == 0 ? path_.emplace() : field_ == 1 ? content_ : saved_at_) = std::move(*s);
      return true;
    }
    return kind == Kind::null && field_ == 0;
  }
  bool scalar(Kind kind, std::string* s) {
    if (depth_ == 0) return false;  // a bare scalar is no record
    if (depth_ > 1) return true;
    if (root_is_array_ && !next_element()) return false;
    return member(kind, s);
  }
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
  bool next_element() {
    if (elements_ >= 3) return false;
    field_ = elements_++;
    return true;
  }

  int depth_ = 0;
  bool root_seen_ = false, root_is_array_ = false;
  int field_ = -1, elements_ = 0;
  bool seen_[3] = {false, false, false};
  std::optional<std::string> path_;
  std::string content_, saved_at_;
};

}  // namespace

std::optional<std::string> recovery_json_path(const AppHandle& app) {
  const auto data = app.app_data_dir();
  if (!data) return std::nullopt;
  return join_path(data->string(), "recovery.json");
}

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
  if (Status s = create_parent_dirs(*file); !s) return s;
  std::string bytes;
  serialize_recovery(bytes, Recovery{path, content, saved_at});
  // Replaced whole through a temporary file: a crash mid-write keeps the
  // record that was there before.
  return replace_file(*file, bytes);
}

Result<std::optional<Recovery>> bodies::read_recovery(AppHandle& app) {
  const auto file = recovery_json_path(app);
  if (!file) return std::optional<Recovery>();
  if (Status s = check_fits_page(*file); !s) return Error{s.error()};
  auto bytes = read_file(*file);
  if (!bytes || !is_valid_utf8(*bytes)) return std::optional<Recovery>();
  auto r = deserialize_recovery(*bytes);
  if (!r) return std::optional<Recovery>();
  return std::optional<Recovery>(std::move(*r));
}

Status bodies::clear_recovery(AppHandle& app) {
  if (const auto file = recovery_json_path(app)) ::unlink(file->c_str());
  return ok();
}

}  // namespace nibrel

/*
 * Turns a named request with a JSON payload into one call of a service body and one text answer.
 * invoke_handler finds the command's record by name; serve then sets up the argument decoder, runs
 * the handler and guards the answer. A handler decodes its arguments first and, if none failed,
 * passes the body's result through the put overloads to get JSON text. The record also decides
 * where this happens: on the caller's thread, in a spawned task, or in the queue that keeps the
 * commands about versions in order.
 */
#include "core/commands.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "core/recents.h"
#include "services/documents.h"
#include "services/folders.h"
#include "services/outside.h"
#include "services/pdf.h"
#include "services/recovery.h"
#include "services/textpack.h"
#include "services/versions.h"
#include "util/json_text.h"

namespace nibrel {

using nlohmann::json;

// ---- texts of the argument decoder ---------------------------------------

std::string format_float(double v) {
  // Shortest round-trip digits, laid out as a decimal for moderate
  // exponents and as d.ddde±x outside them.
  if (v != v) return "NaN";
  if (v == 1.0 / 0.0) return "inf";
  if (v == -1.0 / 0.0) return "-inf";
  char buf[64];
  // With no precision given, to_chars writes the fewest digits that read back as the same double:
  // 1234.5 becomes "1.2345e+03".
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::string sign;
  if (!sci.empty() && sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  auto epos = sci.find('e');
  std::string mant = sci.substr(0, epos);
  // stoi takes the sign and the leading zeros of the exponent, so "+03" gives 3.
  int exp10 = std::stoi(sci.substr(epos + 1));
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Zero leaves before the layout below. The sign is kept, so negative zero reads "-0.0".
  if (digits == "0") return sign + "0.0";
  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;  // 10^(kk-1) <= v < 10^kk
  // The power of ten that the digits, read as a whole number, are multiplied by. For 1234.5 the
  // digits are 12345, length is 5, kk is 4 and k is -1, so the point falls inside the digits.
  const int k = kk - length;
  std::string out;
  // Whole numbers of up to 16 places: 1500 has the digits "15", kk 4 and k 2, and becomes
  // "1500.0". 1e16 has kk 17 and falls through to the exponent form.
  if (k >= 0 && kk <= 16) {
    out = digits + std::string(static_cast<size_t>(k), '0') + ".0";
  } else if (kk > 0 && kk <= 16) {
    out = digits.substr(0, static_cast<size_t>(kk)) + "." + digits.substr(static_cast<size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // Small fractions get their zeros back: 0.00012 has the digits "12" and kk -3, which gives
    // "0." + "000" + "12". The last power of ten written this way is 0.00001; 1e-6 has kk -5 and
    // keeps its exponent.
    out = "0." + std::string(static_cast<size_t>(-kk), '0') + digits;
  } else if (length == 1) {
    out = digits + "e" + std::to_string(kk - 1);
  } else {
    // The exponent is written without a plus sign or padding: 1.5e20 stays "1.5e20".
    out = digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(kk - 1);
  }
  return sign + out;
}

// Quotes a string for an error text so that whatever it holds can be seen: common control
// characters get short escapes, other unprintable ones their code point, and the rest stays as it
// is.
std::string debug_quote(std::string_view s) {
  std::string out = "\"";
  int32_t i = 0;
  const int32_t n = static_cast<int32_t>(s.size());
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    // U8_NEXT has already moved past the ill-formed bytes, so the loop still goes forward. The
    // escape also tells them apart from a real U+FFFD in the text, which is printable and is
    // copied as it stands.
    if (c < 0) {
      out += "\\u{fffd}";
      continue;
    }
    // Each continue belongs to the while loop, so an escaped character skips the general handling
    // below the switch.
    switch (c) {
      case '\0':
        out += "\\0";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      default:
        break;
    }
    const int8_t cat = u_charType(c);
    const bool unprintable = cat == U_CONTROL_CHAR || cat == U_FORMAT_CHAR || cat == U_SURROGATE ||
                             cat == U_PRIVATE_USE_CHAR || cat == U_UNASSIGNED || cat == U_LINE_SEPARATOR ||
                             cat == U_PARAGRAPH_SEPARATOR || (cat == U_SPACE_SEPARATOR && c != ' ');
    if (unprintable) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    } else {
      // Four bytes hold the longest UTF-8 sequence. There is no terminator, hence the append by
      // length.
      char buf[4];
      int32_t len = 0;
      UBool bad = false;
      (void)bad;
      U8_APPEND(reinterpret_cast<uint8_t*>(buf), len, 4, c, bad);
      out.append(buf, static_cast<size_t>(len));
    }
  }
  return out + "\"";
}

// Names a JSON value for an "invalid type" text. Scalars show their value; arrays and objects give
// only their kind, so a large argument does not end up in the message.
std::string describe_unexpected(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + format_float(v.get<double>()) + "`";
    case json::value_t::string:
      return "string " + debug_quote(v.get_ref<const std::string&>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "unknown";
  }
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

namespace {

// A number where a string belongs gives "invalid type: integer `5`, expected a string".
std::string invalid_type(const json& v, const char* expected) {
  return "invalid type: " + describe_unexpected(v) + ", expected " + expected;
}
std::string invalid_length(std::size_t n, const char* expected) {
  return "invalid length " + std::to_string(n) + ", expected " + expected;
}

// Decodes the arguments of one request in order; the first failure wins and
// later calls only return empty values.
class Args {
 public:
  Args(const std::string& cmd, const json& payload) : cmd_(cmd), payload_(payload) {}

  bool failed() const { return failure_.has_value(); }
  // May be called only when failed() is true, since it reads the optional without a check.
  const std::string& failure() const { return *failure_; }

  // A missing key and an explicit null are both refused, but with different texts: the first is a
  // missing required key, the second an invalid type.
  std::string str(const char* key) {
    const json* v = find(key);
    if (!v) return {};
    if (!v->is_string()) return fail(key, invalid_type(*v, "a string")), std::string();
    return v->get<std::string>();
  }

  // Here a missing key and null both mean "not given". A payload that is not an object also counts
  // as not given, while the required decoders fail on it through find.
  std::optional<std::string> opt_str(const char* key) {
    if (failed() || !payload_.is_object()) return std::nullopt;
    auto it = payload_.find(key);
    if (it == payload_.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) return fail(key, invalid_type(*it, "a string")), std::nullopt;
    return it->get<std::string>();
  }

  std::uint64_t u64(const char* key) {
    const json* v = find(key);
    if (!v) return 0;
    // The unsigned test must come first, because is_number_integer is true for unsigned values as
    // well, and one above the signed range would then be read as negative.
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer()) {
      const auto i = v->get<std::int64_t>();
      if (i >= 0) return static_cast<std::uint64_t>(i);
      return fail(key, "invalid value: integer `" + std::to_string(i) + "`, expected usize"), 0;
    }
    // Fractions are refused even when they are whole: 3.0 reports "floating point `3.0`, expected
    // usize".
    return fail(key, invalid_type(*v, "usize")), 0;
  }

  std::vector<std::string> strs(const char* key) {
    std::vector<std::string> out;
    const json* v = find(key);
    if (!v) return out;
    if (!v->is_array()) return fail(key, invalid_type(*v, "a sequence")), out;
    out.reserve(v->size());
    for (const auto& e : *v) {
      // One wrong element fails the argument as a whole; the strings decoded so far are dropped.
      if (!e.is_string()) return fail(key, invalid_type(e, "a string")), std::vector<std::string>();
      out.push_back(e.get<std::string>());
    }
    return out;
  }

  bodies::Pairs pairs(const char* key) {
    bodies::Pairs out;
    const json* v = find(key);
    if (!v) return out;
    if (!v->is_array()) return fail(key, invalid_type(*v, "a sequence")), out;
    out.reserve(v->size());
    // Each element must be an array of exactly two strings. ["a"] reports length 1 and
    // ["a","b","c"] length 3, while [1] reports the type of its member, not its length.
    for (const auto& e : *v) {
      std::string why;
      if (!e.is_array()) {
        why = invalid_type(e, "a tuple of size 2");
      } else if (e.size() < 2) {
        // Members are checked before the count, as the reader meets them.
        for (const auto& m : e)
          if (!m.is_string()) {
            why = invalid_type(m, "a string");
            break;
          }
        if (why.empty()) why = invalid_length(e.size(), "a tuple of size 2");
      } else {
        // Only the first two members are checked for their type; a third one is refused by the
        // count below, whatever it is.
        for (std::size_t i = 0; i < 2 && why.empty(); ++i)
          if (!e[i].is_string()) why = invalid_type(e[i], "a string");
        if (why.empty() && e.size() > 2) why = invalid_length(e.size(), "fewer elements in array");
      }
      if (!why.empty()) return fail(key, why), bodies::Pairs();
      out.emplace_back(e[0].get<std::string>(), e[1].get<std::string>());
    }
    return out;
  }

  std::array<double, 4> four(const char* key) {
    std::array<double, 4> out{};
    const json* v = find(key);
    if (!v) return out;
    if (!v->is_array()) return fail(key, invalid_type(*v, "an array of length 4")), out;
    // Members are checked before the count, so [1,"x"] reports the string and not the length 2.
    // Integers pass as numbers and become doubles.
    for (std::size_t i = 0; i < v->size() && i < 4; ++i) {
      const json& e = (*v)[i];
      if (!e.is_number()) return fail(key, invalid_type(e, "f64")), out;
      out[i] = e.get<double>();
    }
    if (v->size() < 4) return fail(key, invalid_length(v->size(), "an array of length 4")), out;
    if (v->size() > 4) return fail(key, invalid_length(v->size(), "fewer elements in array")), out;
    return out;
  }

 private:
  // Gives null once anything has failed, which is what makes the later decoders do nothing. The
  // pointer leads into the payload and is good only as long as that lives.
  const json* find(const char* key) {
    if (failed()) return nullptr;
    if (payload_.is_object()) {
      auto it = payload_.find(key);
      if (it != payload_.end()) return &*it;
    }
    fail(key, "command " + cmd_ + " missing required key " + key);
    return nullptr;
  }

  void fail(const char* key, const std::string& detail) {
    if (!failure_) failure_ = "invalid args `" + std::string(key) + "` for command `" + cmd_ + "`: " + detail;
  }

  // References, not copies: the name and the payload must outlive the decoder. serve holds both
  // for the length of the call.
  const std::string& cmd_;
  const json& payload_;
  std::optional<std::string> failure_;
};

// ---- JSON forms of the results --------------------------------------------
// Written straight into the answer text, records with their keys in field
// order.

void put(std::string& o, const Unit&) { o += "null"; }
// A string literal passed to put would land here and print "true", because pointer to bool ranks
// above the conversion to std::string. Pass a std::string.
void put(std::string& o, bool b) { o += b ? "true" : "false"; }
void put(std::string& o, const std::string& s) { append_json_string(o, s); }
void put(std::string& o, std::uint64_t n) { append_json_uint(o, n); }
void put(std::string& o, const DirEntry& e) {
  o += "{\"name\":";
  append_json_string(o, e.name);
  o += ",\"path\":";
  append_json_string(o, e.path);
  // The closing brace is part of both literals, so a field added after this one must move it.
  o += e.is_dir ? ",\"is_dir\":true}" : ",\"is_dir\":false}";
}
void put(std::string& o, const SearchHit& h) {
  o += "{\"path\":";
  append_json_string(o, h.path);
  o += ",\"name\":";
  append_json_string(o, h.name);
  o += ",\"line\":";
  append_json_uint(o, h.line);
  o += ",\"text\":";
  append_json_string(o, h.text);
  o += '}';
}
void put(std::string& o, const VersionEntry& v) {
  o += "{\"id\":";
  append_json_string(o, v.id);
  o += ",\"ts\":";
  append_json_uint(o, v.ts);
  o += ",\"size\":";
  append_json_uint(o, v.size);
  o += '}';
}
void put(std::string& o, const FileStamp& f) {
  o += "{\"mtime\":";
  append_json_uint(o, f.mtime);
  o += ",\"size\":";
  append_json_uint(o, f.size);
  o += ",\"digest\":";
  append_json_string(o, f.digest);
  o += '}';
}
void put(std::string& o, const ImageSource& s) {
  o += "{\"path\":";
  append_json_string(o, s.path);
  o += ",\"version\":";
  append_json_string(o, s.version);
  o += '}';
}
void put(std::string& o, const Recovery& r) { serialize_recovery(o, r); }
// An absent value is written as null, so the page can tell it from an empty string. The put for a
// record type is declared above this template and the next one, so that the calls inside them can
// find it.
template <class T>
void put(std::string& o, const std::optional<T>& v) {
  if (v)
    put(o, *v);
  else
    o += "null";
}
template <class T>
void put(std::string& o, const std::vector<T>& v) {
  o += '[';
  bool first = true;
  for (const auto& e : v) {
    if (!first) o += ',';
    first = false;
    // The cast ties the choice of overload to T, even if the iterator hands out something other
    // than a T.
    put(o, static_cast<const T&>(e));
  }
  o += ']';
}

template <class T>
std::string to_json_text(const T& value) {
  std::string out;
  put(out, value);
  return out;
}

// What a handler gets for one request. It refers to locals of serve and is gone when the handler
// returns, so a handler must not keep it for later.
struct Call {
  CommandEnv& env;
  const std::string& name;
  Args args;
  Responder& respond;

  // Success carries JSON text, failure the bare error text without JSON quoting; the flag tells
  // the receiver which of the two it has.
  template <class T>
  void answer(const Result<T>& r) {
    if (r.ok())
      respond(true, to_json_text(r.value()));
    else
      respond(false, r.error());
  }
};

using Handler = void (*)(Call&);

// Where a command's body runs. Bodies that wait on something slow (an
// outside program, the print of the page) run on a thread of their own, so
// that the window keeps drawing and other requests keep being served; they
// answer when they end. The commands about versions also leave the main
// thread, but one after another in the order asked (see SnapshotQueue).
enum class Runs { Main, Worker, InOrder };

// The handler is a plain function pointer, so the lambdas in the table capture nothing and get
// everything through Call.
struct Command {
  std::string name;
  Runs runs;
  Handler handler;
};

// clang-format off
#define NIBREL_CMD_ON(runs, cmd_name, ...) {#cmd_name, runs, [](Call& c) { __VA_ARGS__ }}
// The macros are variadic because a handler's code contains commas, which would otherwise split it
// into arguments. The command's name is made from the token itself, so has_pandoc is served as
// "has_pandoc".
#define NIBREL_CMD(cmd_name, ...) NIBREL_CMD_ON(Runs::Main, cmd_name, __VA_ARGS__)
#define NIBREL_WORKER_CMD(cmd_name, ...) NIBREL_CMD_ON(Runs::Worker, cmd_name, __VA_ARGS__)
#define NIBREL_IN_ORDER_CMD(cmd_name, ...) NIBREL_CMD_ON(Runs::InOrder, cmd_name, __VA_ARGS__)
// Belongs after the last argument is decoded and before the body is called. A failed decoder
// returns an empty value, so without this return the body would run with, say, an empty path.
#define ARGS_OK if (c.args.failed()) return c.respond(false, c.args.failure())
// clang-format on

const std::vector<Command>& command_table() {
  using namespace bodies;
  // Built once on first use and not changed afterwards; command_map keeps pointers to these
  // elements, so the vector must not grow or move later.
  static const std::vector<Command> table = {
    NIBREL_CMD(read_text_file, auto p = c.args.str("path"); ARGS_OK; c.answer(read_text_file(p));),
    NIBREL_CMD(write_text_file, auto p = c.args.str("path"); auto t = c.args.str("content"); ARGS_OK;
               c.answer(write_text_file(c.env.app, p, t));),
    NIBREL_CMD(read_file_base64, auto p = c.args.str("path"); ARGS_OK; c.answer(read_file_base64(p));),
    NIBREL_CMD(write_binary_file, auto p = c.args.str("path"); auto d = c.args.str("dataBase64"); ARGS_OK;
               c.answer(write_binary_file(p, d));),
    NIBREL_CMD(read_image_data_url, auto p = c.args.str("path"); ARGS_OK; c.answer(read_image_data_url(p));),
    NIBREL_CMD(image_source, auto p = c.args.str("path"); ARGS_OK; c.answer(image_source(p));),
    NIBREL_CMD(copy_file, auto s = c.args.str("src"); auto d = c.args.str("dest"); ARGS_OK;
               c.answer(copy_file(s, d));),
    NIBREL_CMD(paths_exist, auto ps = c.args.strs("paths"); ARGS_OK; c.answer(paths_exist(ps));),
    NIBREL_CMD(real_paths, auto ps = c.args.strs("paths"); ARGS_OK; c.answer(real_paths(ps));),
    NIBREL_CMD(file_mtime, auto p = c.args.str("path"); ARGS_OK; c.answer(file_mtime(p));),
    // Reads the whole file: off the main thread.
    NIBREL_WORKER_CMD(file_stamp, auto p = c.args.str("path"); ARGS_OK; c.answer(file_stamp(p));),
    NIBREL_CMD(open_external, auto u = c.args.str("url"); ARGS_OK; c.answer(open_external(u));),
    NIBREL_CMD(list_dir, auto p = c.args.str("path"); ARGS_OK; c.answer(list_dir(p));),
    NIBREL_CMD(search_in_dir, auto r = c.args.str("root"); auto q = c.args.str("query");
               auto l = c.args.u64("limit"); ARGS_OK; c.answer(search_in_dir(r, q, l));),
    NIBREL_CMD(resolve_wiki, auto d = c.args.opt_str("dir"); auto r = c.args.opt_str("root");
               auto t = c.args.str("target"); ARGS_OK; c.answer(resolve_wiki(d, r, t));),
    NIBREL_IN_ORDER_CMD(snapshot_version, auto p = c.args.str("path"); ARGS_OK;
                        c.answer(snapshot_version(c.env.app, p));),
    NIBREL_IN_ORDER_CMD(snapshot_content, auto p = c.args.str("path"); auto t = c.args.str("content");
                        ARGS_OK; c.answer(snapshot_content(c.env.app, p, t));),
    // Listed in the snapshots' order: a snapshot asked for before (the one
    // of a save just made) is in the list.
    NIBREL_IN_ORDER_CMD(list_versions, auto p = c.args.str("path"); ARGS_OK;
                        c.answer(list_versions(c.env.app, p));),
    // Reading, deleting and clearing too: a clear asked for after a
    // snapshot still waiting is never undone by it.
    NIBREL_IN_ORDER_CMD(read_version, auto p = c.args.str("path"); auto i = c.args.str("id"); ARGS_OK;
                        c.answer(read_version(c.env.app, p, i));),
    NIBREL_IN_ORDER_CMD(delete_version, auto p = c.args.str("path"); auto i = c.args.str("id"); ARGS_OK;
                        c.answer(delete_version(c.env.app, p, i));),
    NIBREL_IN_ORDER_CMD(clear_versions, auto p = c.args.str("path"); ARGS_OK;
                        c.answer(clear_versions(c.env.app, p));),
    NIBREL_CMD(write_recovery, auto p = c.args.opt_str("path"); auto t = c.args.str("content");
               auto s = c.args.str("savedAt"); ARGS_OK; c.answer(write_recovery(c.env.app, p, t, s));),
    NIBREL_CMD(read_recovery, c.answer(read_recovery(c.env.app));),
    NIBREL_CMD(clear_recovery, c.answer(clear_recovery(c.env.app));),
    NIBREL_CMD(list_recovery_records, c.answer(list_recovery_records(c.env.app));),
    NIBREL_CMD(read_recovery_record, auto k = c.args.str("key"); ARGS_OK;
               c.answer(read_recovery_record(c.env.app, k));),
    NIBREL_CMD(clear_recovery_record, auto k = c.args.str("key"); ARGS_OK;
               c.answer(clear_recovery_record(c.env.app, k));),
    NIBREL_CMD(take_pending_open, c.answer(take_pending_open(c.env.states.pending, c.env.states.ready));),
    NIBREL_CMD(add_recent, auto p = c.args.str("path"); ARGS_OK;
               c.answer(add_recent(c.env.app, c.env.states.recents, p));),
    NIBREL_CMD(remove_recent, auto p = c.args.str("path"); ARGS_OK;
               c.answer(remove_recent(c.env.app, c.env.states.recents, p));),
    NIBREL_CMD(clear_recents, c.answer(clear_recents(c.env.app, c.env.states.recents));),
    NIBREL_CMD(has_pandoc, c.answer(has_pandoc());),
    NIBREL_WORKER_CMD(pandoc_export, auto t = c.args.str("content"); auto o = c.args.str("outPath");
                      auto f = c.args.str("format"); auto r = c.args.str("resourceDir"); ARGS_OK;
                      c.answer(pandoc_export(t, o, f, r));),
    NIBREL_WORKER_CMD(upload_image, auto cm = c.args.str("command"); auto e = c.args.str("ext");
                      auto d = c.args.str("dataBase64"); ARGS_OK; c.answer(upload_image(cm, e, d));),
    NIBREL_CMD(write_textpack, auto o = c.args.str("outPath"); auto f = c.args.pairs("files");
               auto t = c.args.pairs("texts"); ARGS_OK; c.answer(write_textpack(o, f, t));),
    NIBREL_CMD(unzip_textpack, auto s = c.args.str("srcPath"); auto d = c.args.str("destDir"); ARGS_OK;
               c.answer(unzip_textpack(s, d));),
    NIBREL_WORKER_CMD(export_pdf, auto p = c.args.str("path"); auto r = c.args.four("rect");
                      auto n = c.args.u64("pages"); ARGS_OK; c.answer(export_pdf(c.env.app, p, r, n));),
    NIBREL_WORKER_CMD(export_pdf_native_win, auto p = c.args.str("path"); ARGS_OK;
                      c.answer(export_pdf_native_win(c.env.app, p));),
    NIBREL_WORKER_CMD(pdf_font_subset, auto t = c.args.str("text"); ARGS_OK; c.answer(pdf_font_subset(t));),
    NIBREL_CMD(is_default_md_handler, c.respond(true, "false");),
    NIBREL_CMD(set_default_md_handler, c.respond(false, "仅支持 macOS");),
    NIBREL_CMD(check_full_disk_access, c.respond(true, "true");),
  };
  return table;
}

#undef NIBREL_CMD_ON
#undef NIBREL_CMD
#undef NIBREL_WORKER_CMD
#undef NIBREL_IN_ORDER_CMD
#undef ARGS_OK

// By whole name: a name is matched with every byte it holds, U+0000 too.
const std::unordered_map<std::string, const Command*>& command_map() {
  // Holds pointers into the static table instead of copies. Should a name appear twice, emplace
  // keeps the first record.
  static const auto map = [] {
    std::unordered_map<std::string, const Command*> m;
    for (const Command& c : command_table()) m.emplace(c.name, &c);
    return m;
  }();
  return map;
}

void serve(CommandEnv& env, const std::string& name, Handler h, const json& payload, Responder& respond) {
  // Whatever the body does, the page hears exactly one answer.
  bool answered = false;
  // Captures locals by reference, so the handler has to answer before it returns. The flag is set
  // before respond is called: if respond itself throws, the catch blocks below cannot send a
  // second answer. A plain bool is enough as long as the handler answers on its own thread.
  Responder once = [&](bool ok, std::string text) {
    if (answered) return;
    answered = true;
    respond(ok, std::move(text));
  };
  try {
    Call call{env, name, Args(name, payload), once};
    h(call);
  } catch (const std::exception& e) {
    // If the body had answered before it threw, this text is dropped by the guard.
    once(false, "命令 " + name + " 出错：" + e.what());
  } catch (...) {
    once(false, "命令 " + name + " 出错");
  }
  // Catches a handler that returns without answering, so that the page is not left waiting.
  if (!answered) once(false, "命令 " + name + " 没有结果");
}

// Version snapshots leave the main thread (comparing with a newest snapshot
// of gigabytes takes a while) but run one after another in the order asked,
// so that the newest snapshot is the text asked for last; the other commands
// about versions join the same queue, so that each sees what was asked before.
class SnapshotQueue {
 public:
  // The task is queued and the flag tested under one lock, and drain clears the flag under the
  // same lock only when the queue is empty. So a task is either seen by the running drain or
  // starts a new one, and two drains do not run at once.
  void add(CommandEnv& env, std::function<void()> task) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      tasks_.push_back(std::move(task));
      if (running_) return;
      running_ = true;
    }
    // Started after the lock is released. A spawner that runs its task inline would otherwise
    // enter drain and lock a mutex this thread already holds.
    env.spawn_task([this] { drain(); });
  }

 private:
  void drain() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (tasks_.empty()) {
          running_ = false;
          return;
        }
        // Taken out under the lock but run after it is released, so adding a task does not wait
        // for a long snapshot to end.
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // An exception leaving this call would skip the reset of running_, and no later task would
      // start. serve catches what the bodies throw.
      task();
    }
  }

  std::mutex lock_;
  std::deque<std::function<void()>> tasks_;
  // True from the moment a drain is asked for until it finds the queue empty, not just while a
  // task is running.
  bool running_ = false;
};

SnapshotQueue& snapshot_queue() {
  static auto* queue = new SnapshotQueue;  // worker threads may outlive static destruction
  return *queue;
}

}  // namespace

Error bodies::not_built(const char* command) {
  return err(std::string("此版本尚未提供命令 ") + command + " 的功能");
}

// The swap empties the list while the lock is held: a path added at the same moment is either in
// this answer or left for the next call, so it is neither lost nor given twice. The ready flag is
// already set when the list is emptied.
Result<std::vector<std::string>> bodies::take_pending_open(PendingOpen& pending, FrontendReady& ready) {
  ready.value.store(true);
  std::lock_guard<std::mutex> lock(pending.lock);
  std::vector<std::string> taken;
  taken.swap(pending.paths);
  return taken;
}

// In the order of the table. The list is made once and the reference stays good after the call.
const std::vector<std::string>& command_names() {
  static const auto names = [] {
    std::vector<std::string> n;
    for (const Command& c : command_table()) n.push_back(c.name);
    return n;
  }();
  return names;
}

// Returns false for an unknown name without calling respond, which leaves that answer to the
// caller. True means the request was taken: a main-thread command has already answered by then,
// while the others may answer later and from another thread.
bool invoke_handler(CommandEnv& env, const std::string& name, const json& payload, Responder respond) {
  auto it = command_map().find(name);
  if (it == command_map().end()) return false;
  const Handler h = it->second->handler;
  const Runs runs = it->second->runs;
  // Served before returning, so the caller's name, payload and responder can be used without
  // copying them.
  if (runs == Runs::Main) {
    serve(env, name, h, payload, respond);
    return true;
  }
  // The task outlives this call: it keeps its own copy of the environment
  // (whose references are to the application and its states).
  auto task = [env, name, h, payload, respond]() mutable { serve(env, name, h, payload, respond); };
  // The environment passed here is used only to start a drain if none is running; the task carries
  // its own copy for the body.
  if (runs == Runs::InOrder)
    snapshot_queue().add(env, std::move(task));
  else
    env.spawn_task(std::move(task));
  return true;
}

}  // namespace nibrel

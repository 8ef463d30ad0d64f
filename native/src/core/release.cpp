/*
 * Decides whether a release record offers something newer than the running version, and checks a
 * minisign signature over a file's bytes. parse_release compares versions first and copies out the
 * address and signature text without verifying anything. Verification is a separate path: the key
 * and signature texts are parsed, the bytes go through FileHash, and verify_signature judges the
 * three results. verify_bytes runs that path for bytes in memory; a caller with a file in pieces
 * can feed FileHash itself. Failures come back as error texts in the Result or Status.
 */
#include "core/release.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "util/base64.h"

namespace nibrel {

namespace {

struct Version {
  std::vector<std::uint64_t> core;  // major, minor, patch
  std::vector<std::string> pre;     // pre-release identifiers
};

// False for an empty text, which is how a core such as "1..2" gets refused.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Keeps empty parts: "1..2" gives "1", "" and "2", and an empty text gives one empty part. The
// parts are views into `s`, so its text must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

Result<Version> parse_version(std::string_view text) {
  const std::string bad = "不是有效的版本号：" + std::string(text);
  std::string_view s = text;
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.remove_prefix(1);
  // Build metadata goes before the search for a dash, since it may hold one: "1.2.3+a-b" has no
  // pre-release part.
  if (const auto plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);
  Version v;
  std::string_view core = s;
  // Only the first dash separates: "1.0.0-rc-1.2" has the identifiers "rc-1" and "2".
  if (const auto dash = s.find('-'); dash != std::string_view::npos) {
    core = s.substr(0, dash);
    for (std::string_view id : split(s.substr(dash + 1), '.')) {
      if (id.empty()) return err(bad);
      v.pre.emplace_back(id);
    }
  }
  const auto parts = split(core, '.');
  if (parts.size() != 3) return err(bad);
  for (std::string_view p : parts) {
    // Eighteen digits stay below 10^18, which fits 64 bits, so stoull cannot throw here.
    if (!all_digits(p) || p.size() > 18) return err(bad);
    v.core.push_back(std::stoull(std::string(p)));
  }
  return v;
}

int compare_pre(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // A version without pre-release identifiers ranks above one with them.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : a.empty() ? 1 : -1;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool na = all_digits(a[i]), nb = all_digits(b[i]);
    if (na && nb) {
      // Digit strings are compared by length and then by bytes, with no conversion that could
      // overflow: "9" ranks below "10".
      if (a[i].size() != b[i].size()) return a[i].size() < b[i].size() ? -1 : 1;
      if (int c = a[i].compare(b[i])) return c < 0 ? -1 : 1;
    } else if (na != nb) {
      return na ? -1 : 1;  // numeric identifiers rank below others
    } else if (int c = a[i].compare(b[i])) {
      return c < 0 ? -1 : 1;
    }
  }
  // All shared identifiers are equal here, so the longer list ranks higher: "alpha" is below
  // "alpha.1".
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// Blank lines are dropped only at the end; inner ones stay, so parse_signature can rely on line
// positions. The lines are views into `text`.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::string_view line : split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
  }
  while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
  return lines;
}

// A text that is either itself a minisign file (starting with its
// untrusted comment) or the Base64 of one.
Result<std::string> file_text(std::string_view text, const char* what) {
  const std::string_view t = trim(text);
  if (t.rfind("untrusted comment:", 0) == 0) return std::string(t);
  // What was decoded is not checked for the comment here; parse_signature tests its first line
  // itself.
  auto decoded = base64_decode(t);
  if (!decoded) return err(std::string(what) + "格式不对：" + decoded.error());
  return std::move(decoded.value());
}

}  // namespace

Result<int> compare_versions(std::string_view a, std::string_view b) {
  auto va = parse_version(a);
  if (!va) return err(va.error());
  auto vb = parse_version(b);
  if (!vb) return err(vb.error());
  // parse_version succeeds only with exactly three core numbers, so these indexes are in range.
  for (std::size_t i = 0; i < 3; ++i)
    if (va->core[i] != vb->core[i]) return va->core[i] < vb->core[i] ? -1 : 1;
  return compare_pre(va->pre, vb->pre);
}

Result<std::optional<Release>> parse_release(std::string_view body, std::string_view current) {
  const nlohmann::json record = nlohmann::json::parse(body, nullptr, false);
  if (record.is_discarded() || !record.is_object()) return err("更新信息不是有效的 JSON");
  // A missing key and a value that is no string both give nullopt.
  auto text_field = [&](const nlohmann::json& obj, const char* key) -> std::optional<std::string> {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  const auto version = text_field(record, "version");
  if (!version) return err("更新信息缺少 version");
  auto newer = compare_versions(*version, current);
  if (!newer) return err(newer.error());
  // Returns before the platforms are looked at, so a record that is not newer is no error even
  // when it lacks this platform.
  if (*newer <= 0) return std::optional<Release>{};
  Release r;
  r.version = *version;
  if (!r.version.empty() && (r.version[0] == 'v' || r.version[0] == 'V')) r.version.erase(0, 1);
  r.notes = text_field(record, "notes").value_or("");
  r.pub_date = text_field(record, "pub_date").value_or("");
  r.raw = std::string(body);
  auto platforms = record.find("platforms");
  // The key must be known to exist before the lookup, because operator[] on a const JSON object
  // does not insert a missing one.
  if (platforms == record.end() || !platforms->is_object() || !platforms->contains(kReleasePlatform) ||
      !(*platforms)[kReleasePlatform].is_object())
    return err(std::string("更新信息里没有 ") + kReleasePlatform + " 的版本");
  const auto& entry = (*platforms)[kReleasePlatform];
  const auto url = text_field(entry, "url");
  const auto signature = text_field(entry, "signature");
  if (!url || url->empty()) return err("更新信息缺少下载地址");
  if (!signature || signature->empty()) return err("更新信息缺少签名");
  if (url->rfind("https://", 0) != 0) return err("下载地址不是 HTTPS：" + *url);
  r.url = *url;
  r.signature = *signature;
  return std::optional<Release>{std::move(r)};
}

Result<PublicKey> parse_public_key(std::string_view text) {
  if (trim(text).empty()) return err("没有配置更新公钥");
  // A bare key line is 2 tag bytes, 8 of key id and 32 of key; those 42 bytes take 42 / 3 * 4 = 56
  // Base64 characters. Any other length is handled as a whole file.
  std::string_view line = trim(text);
  std::string file;
  // The Base64 of a whole key file decodes to its two lines.
  if (line.size() != 56) {
    auto t = file_text(text, "更新公钥");
    if (!t) return err(t.error());
    // `line` becomes a view into `file`, which is why `file` is declared outside this block.
    file = std::move(t.value());
    const auto lines = lines_of(file);
    if (lines.empty()) return err("更新公钥格式不对");
    line = trim(lines.back());
  }
  auto raw = base64_decode(line);
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return err("更新公钥格式不对");
  PublicKey k;
  std::memcpy(k.key_id.data(), raw->data() + 2, 8);
  std::memcpy(k.key.data(), raw->data() + 10, 32);
  return k;
}

Result<Signature> parse_signature(std::string_view text) {
  auto t = file_text(text, "签名");
  if (!t) return err(t.error());
  const auto lines = lines_of(*t);
  const char* bad = "签名格式不对";
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature.
  if (lines.size() != 4 || lines[0].rfind("untrusted comment:", 0) != 0) return err(bad);
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines[2].rfind(kTrusted, 0) != 0) return err(bad);
  auto sig = base64_decode(trim(lines[1]));
  auto global = base64_decode(trim(lines[3]));
  // The first blob is a 2-byte tag, an 8-byte key id and a 64-byte signature, 74 in all; the
  // global one is a bare signature. These sizes keep the copies below in bounds.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return err(bad);
  // Both tags parse; refusing "Ed" is left to verify_signature, which can then name the reason.
  Signature s;
  if (sig->compare(0, 2, "ED") == 0)
    s.prehashed = true;
  else if (sig->compare(0, 2, "Ed") != 0)
    return err(bad);
  std::memcpy(s.key_id.data(), sig->data() + 2, 8);
  std::memcpy(s.sig.data(), sig->data() + 10, 64);
  // Not trimmed, since the global signature covers the comment's exact bytes.
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(s.global_sig.data(), global->data(), 64);
  return s;
}

// No key, and a 64-byte digest; the length must match the one finish() asks for.
FileHash::FileHash() { crypto_generichash_init(&state_, nullptr, 0, 64); }

void FileHash::update(const void* data, std::size_t size) {
  crypto_generichash_update(&state_, static_cast<const unsigned char*>(data), size);
}

// Ends the state, so an object serves one file: updates in file order, then a single finish.
std::array<unsigned char, 64> FileHash::finish() {
  std::array<unsigned char, 64> out{};
  crypto_generichash_final(&state_, out.data(), out.size());
  return out;
}

Status verify_signature(const PublicKey& key, const Signature& sig,
                        const std::array<unsigned char, 64>& hash) {
  // sodium_init answers 1 when it has already run, so only a negative value is a failure.
  if (sodium_init() < 0) return err("签名校验无法启动");
  if (!sig.prehashed) return err("签名是旧的不预先散列的格式，不予接受");
  // Comparing ids first tells a signature by another key apart from a file that does not match.
  if (sig.key_id != key.key_id) return err("签名不是用本程序的更新密钥做的");
  // The signed message is the 64-byte hash itself, not the file.
  if (crypto_sign_verify_detached(sig.sig.data(), hash.data(), hash.size(), key.key.data()) != 0)
    return err("签名校验失败：下载的文件与签名不符");
  // Rebuilds the message of the global signature: 64 raw signature bytes, then the comment. The
  // explicit length matters because the raw bytes may include zeros.
  std::string signed_comment(reinterpret_cast<const char*>(sig.sig.data()), sig.sig.size());
  signed_comment += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_sig.data(),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), key.key.data()) != 0)
    return err("签名校验失败：可信注释被改动过");
  return ok();
}

// Hashing starts only once both texts have parsed; a bad key is reported before a bad signature.
Status verify_bytes(std::string_view pubkey, std::string_view signature, std::string_view bytes) {
  auto key = parse_public_key(pubkey);
  if (!key) return err(key.error());
  auto sig = parse_signature(signature);
  if (!sig) return err(sig.error());
  FileHash h;
  h.update(bytes.data(), bytes.size());
  return verify_signature(*key, *sig, h.finish());
}

}  // namespace nibrel

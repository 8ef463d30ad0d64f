// Releases offered by the update server: the release record, version
// comparison and the minisign signature check of a downloaded program.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace nibrel {

// The platform key of this build in a release record's "platforms".
inline constexpr const char* kReleasePlatform = "linux-x86_64";

// Compares two versions by semantic-versioning precedence ("0.14.10" is
// newer than "0.14.2"; a leading "v" is ignored; build metadata after "+"
// does not count). Answers <0, 0 or >0, or an error for a text that is no
// version.
Result<int> compare_versions(std::string_view a, std::string_view b);

struct Release {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;  // the minisign signature file's text
  std::string raw;        // the record as the server sent it
};

// Reads the server's release record {version, notes, pub_date, platforms:
// {"linux-x86_64": {url, signature}}}. Answers nothing when its version is
// not newer than `current`; an error for bad JSON, a missing field, a
// missing entry for this platform or a download address that is not HTTPS.
Result<std::optional<Release>> parse_release(std::string_view body, std::string_view current);

// A minisign public key: the key's Base64 line, or the Base64 of a whole
// public key file (comment line and key line).
struct PublicKey {
  std::array<unsigned char, 8> key_id;
  std::array<unsigned char, 32> key;
};
Result<PublicKey> parse_public_key(std::string_view text);

// A minisign signature file (or its Base64) taken apart.
struct Signature {
  bool prehashed = false;  // "ED": signs BLAKE2b-512 of the file
  std::array<unsigned char, 8> key_id;
  std::array<unsigned char, 64> sig;
  std::string trusted_comment;
  std::array<unsigned char, 64> global_sig;
};
Result<Signature> parse_signature(std::string_view text);

// BLAKE2b-512 over a file's bytes, fed in pieces.
class FileHash {
 public:
  FileHash();
  void update(const void* data, std::size_t size);
  std::array<unsigned char, 64> finish();

 private:
  crypto_generichash_state state_;
};

// Checks a prehashed signature of a file whose BLAKE2b-512 is `hash`: the
// key ids equal, the signature of the hash and the global signature over
// the signature and trusted comment. The legacy form is refused.
Status verify_signature(const PublicKey& key, const Signature& sig,
                        const std::array<unsigned char, 64>& hash);

// The same for a whole file's bytes in memory.
Status verify_bytes(std::string_view pubkey, std::string_view signature, std::string_view bytes);

}  // namespace nibrel

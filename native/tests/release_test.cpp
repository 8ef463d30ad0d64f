// Release records, version order and the minisign signature check, against
// keys and signatures made here by minisign itself.
#include "core/release.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "files.h"
#include "util/base64.h"

namespace nibrel {
namespace {

namespace fs = std::filesystem;
using test::put;
using test::slurp;

TEST(VersionOrder, ComparesBySemanticVersioning) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  // Each row pins one rule. Numbers compare as numbers, so 0.14.10 beats 0.14.2 although "1" sorts
  // before "2" as text. A leading "v" and a "+build" suffix do not count, a pre-release ranks
  // below its plain version, and a numeric identifier ranks below a word, so "1.0.0-alpha" is
  // above "1.0.0-1".
  const Case cases[] = {
      {"0.14.10", "0.14.2", 1},      {"v0.14.2", "0.14.2", 0},      {"0.14.2", "v0.15.0", -1},
      {"1.0.0", "0.99.99", 1},       {"1.0.0-beta.2", "1.0.0", -1}, {"1.0.0-beta.11", "1.0.0-beta.2", 1},
      {"1.0.0-alpha", "1.0.0-1", 1}, {"1.2.3+build.5", "1.2.3", 0},
  };
  for (const Case& c : cases) {
    auto r = compare_versions(c.a, c.b);
    ASSERT_TRUE(r) << c.a << " vs " << c.b << ": " << r.error();
    // Reduced to its sign, so a result of 5 or 1 both count as "greater".
    EXPECT_EQ((*r > 0) - (*r < 0), c.want) << c.a << " vs " << c.b;
  }
  for (const char* bad : {"", "1.2", "1.2.x", "1..2", "1.2.3-", "latest"})
    EXPECT_FALSE(compare_versions(bad, "1.0.0")) << bad;
}

TEST(ReleaseRecord, OffersOnlyANewerReleaseForThisPlatform) {
  const std::string newer =
      R"({"version":"v0.15.0","notes":"<b>x</b>","pub_date":"2026-01-01T00:00:00Z",)"
      R"("platforms":{"linux-x86_64":{"url":"https://example.test/n","signature":"c2ln"}}})";
  // The result has two layers: the outer one fails on a bad record, the inner one is empty when a
  // sound record offers nothing newer.
  auto r = parse_release(newer, "0.14.2");
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->version, "0.15.0");
  EXPECT_EQ((*r)->notes, "<b>x</b>");
  EXPECT_EQ((*r)->url, "https://example.test/n");

  // An equal or older release is a success with an empty inner value, not an error.
  for (const char* current : {"0.15.0", "0.16.0"}) {
    auto same = parse_release(newer, current);
    ASSERT_TRUE(same) << same.error();
    EXPECT_FALSE(same->has_value()) << current;
  }

  // A platform entry is refused when it is missing, belongs to another system, lacks its signature
  // or uses http instead of https.
  const char* faulty[] = {
      "not json",
      R"({"notes":"x"})",
      R"({"version":"0.15.0","platforms":{}})",
      R"({"version":"0.15.0","platforms":{"windows-x86_64":{"url":"https://a/b","signature":"s"}}})",
      R"({"version":"0.15.0","platforms":{"linux-x86_64":{"url":"http://a/b","signature":"s"}}})",
      R"({"version":"0.15.0","platforms":{"linux-x86_64":{"url":"https://a/b"}}})",
      R"({"version":"soon","platforms":{"linux-x86_64":{"url":"https://a/b","signature":"s"}}})",
  };
  for (const char* body : faulty) EXPECT_FALSE(parse_release(body, "0.14.2")) << body;
}

// A key pair and a signed file in a fresh folder.
class Signatures : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep test processes running side by side out of each other's
    // folders.
    dir_ = fs::temp_directory_path() / ("nibrel-release-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // -W makes a key without a password, as run() gives minisign no input to read one from. A
    // failed ASSERT here skips the test body, but TearDown still clears the folder.
    ASSERT_EQ(run("minisign -G -W -p key.pub -s key.sec"), 0) << "minisign is needed (deps/apt-packages.txt)";
    payload_ = "the new program\n" + std::string(100000, '\x7f');
    put(dir_ / "file", payload_);
    // The -t text is the trusted comment that a later test edits.
    ASSERT_EQ(run("minisign -S -s key.sec -m file -t 'nibrel 0.15.0'"), 0);
    pub_ = slurp(dir_ / "key.pub");
    sig_ = slurp(dir_ / "file.minisig");
  }
  void TearDown() override { fs::remove_all(dir_); }

  int run(const std::string& command) {
    // The cd happens in the child shell, so the test's own working folder stays put. A failed cd
    // also gives a non-zero result.
    return std::system(("cd '" + dir_.string() + "' && " + command + " >/dev/null 2>&1 </dev/null").c_str());
  }
  // Takes the 56 characters after the comment line: 42 key bytes in base64, 42 / 3 * 4 = 56.
  std::string key_line(const std::string& pub_file) { return pub_file.substr(pub_file.find('\n') + 1, 56); }

  fs::path dir_;
  std::string payload_, pub_, sig_;
};

TEST_F(Signatures, AcceptsTheKeysOwnSignatureInEveryForm) {
  EXPECT_TRUE(verify_bytes(pub_, sig_, payload_));
  EXPECT_TRUE(verify_bytes(key_line(pub_), sig_, payload_));
  auto both = verify_bytes(base64_encode(pub_), base64_encode(sig_), payload_);
  EXPECT_TRUE(both) << both.error();
}

TEST_F(Signatures, RefusesWhatTheKeyDidNotSign) {
  std::string flipped = payload_;
  // One changed bit at the same length, so only the content can give it away.
  flipped[flipped.size() / 2] ^= 1;
  EXPECT_FALSE(verify_bytes(pub_, sig_, flipped));
  EXPECT_FALSE(verify_bytes(pub_, sig_, payload_ + "x"));

  // An edited trusted comment breaks the global signature.
  std::string edited = sig_;
  const auto at = edited.find("nibrel 0.15.0");
  ASSERT_NE(at, std::string::npos);
  // Both texts are 13 bytes long, and the signature over the file itself stays intact.
  edited.replace(at, 13, "nibrel 9.99.0");
  auto r = verify_bytes(pub_, edited, payload_);
  ASSERT_FALSE(r);
  // The wording shows which check refused; an earlier, unrelated failure would not pass.
  EXPECT_NE(r.error().find("可信注释"), std::string::npos) << r.error();

  // Another key pair: its id differs.
  ASSERT_EQ(run("minisign -G -W -p other.pub -s other.sec"), 0);
  r = verify_bytes(slurp(dir_ / "other.pub"), sig_, payload_);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("更新密钥"), std::string::npos) << r.error();

  // The legacy form, signed by the right key, is still refused.
  ASSERT_EQ(run("minisign -S -l -s key.sec -m file -x legacy.minisig -t 'nibrel 0.15.0'"), 0);
  r = verify_bytes(pub_, slurp(dir_ / "legacy.minisig"), payload_);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("旧的"), std::string::npos) << r.error();

  for (const char* key : {"", "   ", "RWQ"}) EXPECT_FALSE(verify_bytes(key, sig_, payload_)) << "key " << key;
  for (const char* sig : {"", "untrusted comment: x\nRUQ=\n"})
    EXPECT_FALSE(verify_bytes(pub_, sig, payload_));
}

}  // namespace
}  // namespace nibrel

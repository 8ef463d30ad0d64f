/*
 * Exercises the storage of unsaved text: one slot in recovery.json, and keyed records in a
 * recovery folder beside it. The tests write through the command bodies or the command channel,
 * then compare the raw bytes on disk as well as what reading gives back. Missing or unreadable
 * data reads as no record instead of an error, whereas a write that cannot be done reports its
 * reason. Slot and records are independent: writing or clearing one leaves the other alone.
 */
#include "services/recovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "channel.h"
#include "files.h"
#include "services/versions.h"
#include "test_app.h"

using namespace nibrel;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using test::put;
using test::slurp;

fs::path file_of(const test::TestApp& app) { return *app.data_dir / "recovery.json"; }

TEST(RecoverySlot, FileBytesAreExact) {
  test::TestApp app;
  app.data_dir = app.tmp.path() / "deep" / "er" / "appdata";  // made with its ancestors
  ASSERT_TRUE(bodies::write_recovery(app, std::nullopt, "", "").ok());
  EXPECT_EQ(slurp(file_of(app)), R"({"path":null,"content":"","saved_at":""})");
  // An absent path is written as null, four bytes; the empty string below takes two, hence 38. The
  // two cases must stay distinguishable in the file.
  EXPECT_EQ(fs::file_size(file_of(app)), 40u);
  ASSERT_TRUE(bodies::write_recovery(app, std::string(), "", "").ok());
  EXPECT_EQ(fs::file_size(file_of(app)), 38u);

  const std::string content = "q\"b\\s/\n\t\b\f\r\x1b\x01\x7f中文 ✓";
  ASSERT_TRUE(bodies::write_recovery(app, std::string("C:\\doc.md"), content, "2024/5/1 08:00:00").ok());
  // Escapes cover quotes, backslashes and control characters below 0x20. The slash, the byte 7F
  // and non-ASCII text are written as they are.
  EXPECT_EQ(slurp(file_of(app)),
            "{\"path\":\"C:\\\\doc.md\",\"content\":\"q\\\"b\\\\s/\\n\\t\\b\\f\\r\\u001b\\u0001\x7f中文 ✓\","
            "\"saved_at\":\"2024/5/1 08:00:00\"}");
  auto back = bodies::read_recovery(app);
  ASSERT_TRUE(back.ok() && back->has_value());
  // The first star takes the value out of the result, the second out of the optional, which is
  // empty when there is no record.
  EXPECT_EQ(**back, (Recovery{"C:\\doc.md", content, "2024/5/1 08:00:00"}));
  // No temporary file is left beside it.
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(*app.data_dir)) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(RecoverySlot, ThroughTheCommandChannel) {
  test::TestApp app;
  EXPECT_EQ(test::call_command(app, "read_recovery", json::object()).text, "null");
  // The path is left out here and is stored as null. The argument is called savedAt, the field in
  // the file saved_at.
  auto w = test::call_command(app, "write_recovery", {{"content", "草稿"}, {"savedAt", "now"}});
  EXPECT_TRUE(w.ok);
  EXPECT_EQ(w.text, "null");
  EXPECT_EQ(test::call_command(app, "read_recovery", json::object()).text,
            R"({"path":null,"content":"草稿","saved_at":"now"})");
  test::call_command(app, "write_recovery", {{"path", ""}, {"content", ""}, {"savedAt", "t"}});
  EXPECT_EQ(test::call_command(app, "read_recovery", json::object()).text,
            R"({"path":"","content":"","saved_at":"t"})");
  EXPECT_EQ(test::call_command(app, "clear_recovery", json::object()).text, "null");
  EXPECT_FALSE(fs::exists(file_of(app)));
  EXPECT_EQ(test::call_command(app, "read_recovery", json::object()).text, "null");
  // Clearing a slot that is already empty succeeds, so callers need not check first.
  auto again = test::call_command(app, "clear_recovery", json::object());
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.text, "null");
}

TEST(RecoverySlot, NoApplicationDataDirectory) {
  test::TestApp app;
  app.data_dir.reset();
  // Only writing reports the lack of a folder, since the text would be lost; reading finds nothing
  // and clearing has nothing to do.
  EXPECT_EQ(bodies::write_recovery(app, std::nullopt, "x", "t").error(), kNoAppDataDir);
  EXPECT_EQ(*bodies::read_recovery(app), std::nullopt);
  EXPECT_TRUE(bodies::clear_recovery(app).ok());
  // A regular file now stands where the folder should be created, which gives EEXIST, error 17.
  app.data_dir = app.tmp.path() / "file";
  put(*app.data_dir, "");
  EXPECT_EQ(bodies::write_recovery(app, std::nullopt, "x", "t").error(), "File exists (os error 17)");
}

// Keys may come in any order, unknown keys are ignored even when repeated, and path may be
// missing. A repeated known key, a wrong type or a missing content or saved_at rejects the record.
// An array is read by position and needs exactly three elements.
TEST(RecoverySlot, HandWrittenFilesAreReadLeniently) {
  const std::optional<Recovery> none;
  const Recovery plain{std::string("p"), "c", "s"};
  const Recovery no_path{std::nullopt, "c", "s"};
  const std::pair<std::string, std::optional<Recovery>> cases[] = {
      {R"({"saved_at":"s","content":"c","path":"p"})", plain},
      {R"({"path":"p","extra":{"deep":[1,{"content":5}]},"content":"c","saved_at":"s","extra":2})", plain},
      {R"({"content":"c","saved_at":"s"})", no_path},
      {R"({"path":null,"content":"c","saved_at":"s"})", no_path},
      {R"({"Path":"x","content":"c","saved_at":"s"})", no_path},
      {R"({"pa\u0074h":"p","content":"c","saved_at":"s"})", plain},
      {R"(["p","c","s"])", plain},
      {R"([null,"c","s"])", no_path},
      {" \t\r\n{\"path\":\"p\",\"content\":\"c\",\"saved_at\":\"s\"}\n  ", plain},
      {R"({"path":"p","saved_at":"s"})", none},
      {R"({"path":"p","content":"c"})", none},
      {R"({"content":"c","content":"c","saved_at":"s"})", none},
      {R"({"path":null,"path":null,"content":"c","saved_at":"s"})", none},
      {R"({"content":null,"saved_at":"s"})", none},
      {R"({"content":5,"saved_at":"s"})", none},
      {R"({"content":["c"],"saved_at":"s"})", none},
      {R"({"path":5,"content":"c","saved_at":"s"})", none},
      {R"(["c","s"])", none},
      {R"(["p","c","s","x"])", none},
      {R"([["p"],"c","s"])", none},
      {R"({"content":"c","saved_at":"s"}x)", none},
      {R"({"content":"c","saved_at":"s"}{})", none},
      {R"({"content":"c","saved_at":"s",})", none},
      {"{\"content\":\"a\tb\",\"saved_at\":\"s\"}", none},  // raw control character
      {R"(/*x*/{"content":"c","saved_at":"s"})", none},
      {"\xEF\xBB\xBF{\"content\":\"c\",\"saved_at\":\"s\"}", none},
      {"", none},
      {"null", none},
      {R"("text")", none},
      {"5", none},
  };
  for (const auto& [text, expected] : cases) {
    auto r = deserialize_recovery(text);
    // Turns a failed parse into an empty optional, so both kinds of case use one comparison.
    EXPECT_EQ(r.ok() ? std::optional<Recovery>(*r) : std::nullopt, expected) << text;
  }
  test::TestApp app;
  fs::create_directories(*app.data_dir);
  put(file_of(app), "{\"content\":\"\xFF\",\"saved_at\":\"s\"}");
  // Invalid UTF-8 in the file reads as no record, not as an error.
  EXPECT_EQ(*bodies::read_recovery(app), std::nullopt);
  put(file_of(app), R"({"saved_at":"s","content":""})");
  // The answer is written afresh from the parsed record: fields in fixed order, with the missing
  // path as null.
  EXPECT_EQ(test::call_command(app, "read_recovery", json::object()).text,
            R"({"path":null,"content":"","saved_at":"s"})");
}

// A write that cannot finish (a full disk) keeps the record stored before.
TEST(RecoverySlot, FailedWriteKeepsThePreviousRecord) {
  test::TestApp app;
  // Puts a small file system at the data folder so that it can really run full; where mounting is
  // not permitted the test is skipped.
  test::SmallDisk disk(*app.data_dir);
  if (!disk.ok()) GTEST_SKIP() << "cannot mount a tmpfs";
  ASSERT_TRUE(bodies::write_recovery(app, std::string("/a.md"), "first", "t1").ok());
  // 200 KiB is more than the disk can take, giving ENOSPC, error 28.
  EXPECT_EQ(bodies::write_recovery(app, std::string("/a.md"), std::string(200 * 1024, 'x'), "t2").error(),
            "No space left on device (os error 28)");
  // A write that truncated recovery.json in place would already have destroyed this record.
  EXPECT_EQ(**bodies::read_recovery(app), (Recovery{std::string("/a.md"), "first", "t1"}));
}

// Records of further unsaved documents sit beside recovery.json, which they
// leave as it is; they are listed oldest first.
TEST(RecoveryRecords, StoredListedReadAndClearedBesideTheSlot) {
  test::TestApp app;
  EXPECT_EQ(test::call_command(app, "list_recovery_records", json::object()).text, "[]");
  ASSERT_TRUE(bodies::write_recovery(app, std::string("/a.md"), "slot", "t0").ok());
  ASSERT_TRUE(bodies::write_recovery_record(app, "run1-2", std::string("/b.md"), "B text", "t1").ok());
  ASSERT_TRUE(bodies::write_recovery_record(app, "run1-3", std::nullopt, "untitled", "t2").ok());
  // Written again later: it moves to the end.
  const fs::path dir = *app.data_dir / "recovery";
  // The list is ordered by modification time. Two quick writes may get the same time stamp, so the
  // gap is set by hand.
  fs::last_write_time(dir / "run1-2.json",
                      fs::last_write_time(dir / "run1-3.json") - std::chrono::seconds(5));
  EXPECT_EQ(test::call_command(app, "list_recovery_records", json::object()).text, R"(["run1-2","run1-3"])");
  ASSERT_TRUE(bodies::write_recovery_record(app, "run1-2", std::string("/b.md"), "B later", "t3").ok());
  // The rewritten record is now the newest and moves behind run1-3.
  fs::last_write_time(dir / "run1-2.json",
                      fs::last_write_time(dir / "run1-3.json") + std::chrono::seconds(5));
  EXPECT_EQ(test::call_command(app, "list_recovery_records", json::object()).text, R"(["run1-3","run1-2"])");
  EXPECT_EQ(slurp(dir / "run1-3.json"), R"({"path":null,"content":"untitled","saved_at":"t2"})");
  EXPECT_EQ(test::call_command(app, "read_recovery_record", {{"key", "run1-2"}}).text,
            R"({"path":"/b.md","content":"B later","saved_at":"t3"})");
  EXPECT_EQ(**bodies::read_recovery(app), (Recovery{std::string("/a.md"), "slot", "t0"}));

  // What is no record of ours is not listed and reads as none.
  put(dir / "bad.json", "not json");
  put(dir / "bad key.json", R"({"content":"c","saved_at":"s"})");
  put(dir / "run1-9.json.tmp", "");
  fs::create_directory(dir / "folder.json");
  // Five seconds after the newest record, so its place at the end of the list is certain.
  fs::last_write_time(dir / "bad.json", fs::last_write_time(dir / "run1-2.json") + std::chrono::seconds(5));
  EXPECT_EQ(test::call_command(app, "list_recovery_records", json::object()).text,
            R"(["run1-3","run1-2","bad"])");
  EXPECT_EQ(test::call_command(app, "read_recovery_record", {{"key", "bad"}}).text, "null");
  // The key becomes a file name, so empty keys, keys with dots or slashes and keys over 64
  // characters read as null, just like "none", which is valid but has no file. Otherwise
  // "../recovery" would lead to the slot.
  for (const std::string& key : {std::string(), std::string("../recovery"), std::string("a/b"),
                                 std::string(65, 'k'), std::string("none")})
    EXPECT_EQ(test::call_command(app, "read_recovery_record", {{"key", key}}).text, "null") << key;
  // Writing refuses the same kinds of key with an error instead of dropping the text silently.
  for (const std::string& key :
       {std::string(), std::string("../x"), std::string("a.b"), std::string(65, 'k')})
    EXPECT_EQ(bodies::write_recovery_record(app, key, std::nullopt, "c", "s").error(), "恢复记录的名称无效")
        << key;
  // Where "../x" would have landed, one level above the records.
  EXPECT_FALSE(fs::exists(*app.data_dir / "x.json"));
  // 64 characters is the longest key accepted; the 65 above were refused.
  EXPECT_TRUE(bodies::write_recovery_record(app, std::string(64, 'k'), std::nullopt, "c", "s").ok());

  EXPECT_EQ(test::call_command(app, "clear_recovery_record", {{"key", "run1-3"}}).text, "null");
  // The second clear finds no file and answers the same as the first.
  EXPECT_EQ(test::call_command(app, "clear_recovery_record", {{"key", "run1-3"}}).text, "null");
  // A key that is not valid also gets null, but removes nothing, as the check on recovery.json
  // shows.
  EXPECT_EQ(test::call_command(app, "clear_recovery_record", {{"key", "../recovery.json"}}).text, "null");
  EXPECT_FALSE(fs::exists(dir / "run1-3.json"));
  EXPECT_TRUE(fs::exists(*app.data_dir / "recovery.json"));
  ASSERT_TRUE(bodies::clear_recovery(app).ok());
  // Clearing the slot leaves the keyed records in place.
  EXPECT_TRUE(fs::exists(dir / "run1-2.json"));

  app.data_dir.reset();
  // As with the slot, only the write fails without a data folder; listing and reading come back
  // empty.
  EXPECT_EQ(bodies::write_recovery_record(app, "k", std::nullopt, "x", "t").error(), kNoAppDataDir);
  EXPECT_TRUE(bodies::list_recovery_records(app)->empty());
  EXPECT_EQ(*bodies::read_recovery_record(app, "k"), std::nullopt);
}

}  // namespace

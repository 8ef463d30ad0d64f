/*
 * Drives the commands through invoke_handler, giving each test its own TestApp for state and a
 * task runner of the test's choosing. A runner that calls its task at once lets a test read the
 * answer as soon as invoke_handler returns; one that stores tasks shows what is still waiting and
 * lets the test decide when it runs. A known command answers through the callback with a flag and
 * a text, which is JSON on success and the error message otherwise. The tests pin the exact texts,
 * the set of commands handed to the runner and the order in which version commands are served.
 */
#include "core/commands.h"

#include <gtest/gtest.h>

#include "test_app.h"

using nibrel::command_names;
using nlohmann::json;

namespace {

// `calls` tells a command that never answered from one that answered with an error, since `ok` is
// false in both cases.
struct Answer {
  int calls = 0;
  bool ok = false;
  std::string text;
};

// Runs one command to its end. The callback writes into the local `a` by reference, which works
// because the runner calls its task immediately, so the answer is in before the return. `known`,
// when given, receives whether the name was found.
Answer call(nibrel::test::TestApp& app, const std::string& name, const json& payload, bool* known = nullptr) {
  Answer a;
  nibrel::CommandEnv env{app, app.states, [](std::function<void()> f) { f(); }};
  bool handled = nibrel::invoke_handler(env, name, payload, [&](bool ok, std::string t) {
    // Counted rather than flagged, so that a second answer to the same request would show.
    ++a.calls;
    a.ok = ok;
    a.text = std::move(t);
  });
  if (known) *known = handled;
  return a;
}

TEST(Commands, NamesMatchedExactly) {
  // Adding or removing a command means changing this number.
  EXPECT_EQ(command_names().size(), 42u);
  nibrel::test::TestApp app;
  // A name is matched with all its bytes: one holding U+0000 is not the
  // command before it.
  for (const std::string& name : {std::string("Read_text_file"), std::string("read_text_file "),
                                  std::string(" list_dir"), std::string("listdir"), std::string(),
                                  std::string("read_text_file\0x", 16), std::string("list_dir\0", 9)}) {
    // The explicit lengths above keep the U+0000 in the string: 14 letters, the zero byte and x
    // make 16. `known` starts as true so that the false expected below must come from the call.
    bool known = true;
    auto a = call(app, name, json::object(), &known);
    EXPECT_FALSE(known) << name;
    // An unknown name is reported by the return value alone; the callback stays uncalled.
    EXPECT_EQ(a.calls, 0) << name;
  }
  EXPECT_EQ(nibrel::command_not_found("Read_text_file"), "Command Read_text_file not found");
}

TEST(Commands, FixedAnswersIgnoreThePayload) {
  nibrel::test::TestApp app;
  // Neither a bare number nor an object with unrelated keys may turn into an argument error for
  // commands that take no arguments.
  for (const json& payload : {json::object(), json(5), json::parse(R"({"x":[1]})")}) {
    auto a = call(app, "is_default_md_handler", payload);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.text, "false");
    a = call(app, "check_full_disk_access", payload);
    EXPECT_EQ(a.text, "true");
    a = call(app, "set_default_md_handler", payload);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "仅支持 macOS");
  }
}

TEST(Commands, ArgumentErrorTexts) {
  nibrel::test::TestApp app;
  // A null `text` means that the case only has to be answered once, with success or failure left
  // open.
  struct Case {
    const char* name;
    const char* payload;
    const char* text;
  };
  // Each error text names the argument and the command, then the reason. A payload that is not an
  // object, such as [], reads as a missing key. Scalars are quoted in the reason, while maps and
  // sequences are named by kind alone. For `limit`, -1 is a wrong value but 500.0 is a wrong type,
  // even though it is whole. With both `root` and `query` wrong, `root` is reported, although
  // nlohmann's default object sorts `query` first, so the payload's key order does not decide.
  const Case cases[] = {
      {"read_text_file", "{}",
       "invalid args `path` for command `read_text_file`: command read_text_file missing required key path"},
      {"read_text_file", "[]",
       "invalid args `path` for command `read_text_file`: command read_text_file missing required key path"},
      {"read_text_file", R"({"path":5})",
       "invalid args `path` for command `read_text_file`: invalid type: integer `5`, expected a string"},
      {"read_text_file", R"({"path":null})",
       "invalid args `path` for command `read_text_file`: invalid type: null, expected a string"},
      {"read_text_file", R"({"path":true})",
       "invalid args `path` for command `read_text_file`: invalid type: boolean `true`, expected a string"},
      {"read_text_file", R"({"path":{}})",
       "invalid args `path` for command `read_text_file`: invalid type: map, expected a string"},
      {"read_text_file", R"({"path":[1]})",
       "invalid args `path` for command `read_text_file`: invalid type: sequence, expected a string"},
      {"search_in_dir", R"({"root":"/","query":"a","limit":-1})",
       "invalid args `limit` for command `search_in_dir`: invalid value: integer `-1`, expected usize"},
      {"search_in_dir", R"({"root":"/","query":"a","limit":2.5})",
       "invalid args `limit` for command `search_in_dir`: invalid type: floating point `2.5`, expected "
       "usize"},
      {"search_in_dir", R"({"root":"/","query":"a","limit":500.0})",
       "invalid args `limit` for command `search_in_dir`: invalid type: floating point `500.0`, expected "
       "usize"},
      {"search_in_dir", R"({"root":"/","query":"a","limit":"500"})",
       "invalid args `limit` for command `search_in_dir`: invalid type: string \"500\", expected usize"},
      {"search_in_dir", R"({"root":1,"query":2})",
       "invalid args `root` for command `search_in_dir`: invalid type: integer `1`, expected a string"},
      {"paths_exist", R"({"paths":"a"})",
       "invalid args `paths` for command `paths_exist`: invalid type: string \"a\", expected a sequence"},
      {"paths_exist", R"({"paths":["a",1]})",
       "invalid args `paths` for command `paths_exist`: invalid type: integer `1`, expected a string"},
      {"write_textpack", R"({"outPath":"x","files":[["a","b","c"]],"texts":[]})",
       "invalid args `files` for command `write_textpack`: invalid length 3, expected fewer elements in "
       "array"},
      {"write_textpack", R"({"outPath":"x","files":[["a"]],"texts":[]})",
       "invalid args `files` for command `write_textpack`: invalid length 1, expected a tuple of size 2"},
      {"write_textpack", R"({"outPath":"x","files":["a"],"texts":[]})",
       "invalid args `files` for command `write_textpack`: invalid type: string \"a\", expected a tuple of "
       "size 2"},
      {"write_textpack", R"({"outPath":"x","files":[],"texts":[[1,"b"]]})",
       "invalid args `texts` for command `write_textpack`: invalid type: integer `1`, expected a string"},
      {"export_pdf", R"({"path":"x","rect":[1,2,3],"pages":1})",
       "invalid args `rect` for command `export_pdf`: invalid length 3, expected an array of length 4"},
      {"export_pdf", R"({"path":"x","rect":[1,2,3,4,5],"pages":1})",
       "invalid args `rect` for command `export_pdf`: invalid length 5, expected fewer elements in array"},
      {"export_pdf", R"({"path":"x","rect":[1,"2",3,4],"pages":1})",
       "invalid args `rect` for command `export_pdf`: invalid type: string \"2\", expected f64"},
      {"resolve_wiki", R"({"dir":3,"target":"a"})",
       "invalid args `dir` for command `resolve_wiki`: invalid type: integer `3`, expected a string"},
      {"read_text_file", R"({"path":"a\"b\n\u0001中"})", nullptr},
  };
  for (const auto& c : cases) {
    auto a = call(app, c.name, json::parse(c.payload));
    EXPECT_EQ(a.calls, 1) << c.payload;
    // The last case reaches this with null: its path holds an escaped quote, a newline, U+0001 and
    // a Chinese character, which is still a valid string.
    if (c.text) {
      EXPECT_FALSE(a.ok) << c.payload;
      EXPECT_EQ(a.text, c.text) << c.payload;
    }
  }
}

TEST(Commands, FloatTexts) {
  // Whole numbers keep a ".0" so that they still read as floating point. The cases bracket both
  // switches to exponent form: 1e15 is written out and 1e16 is not; 0.00001 is written out and
  // 1e-6 is not.
  const std::pair<double, const char*> cases[] = {
      {2.5, "2.5"},         {500.0, "500.0"},     {1e15, "1000000000000000.0"},
      {1e16, "1e16"},       {1.5e17, "1.5e17"},   {0.0001, "0.0001"},
      {0.00001, "0.00001"}, {1e-6, "1e-6"},       {-3.25, "-3.25"},
      {0.0, "0.0"},         {123.456, "123.456"}, {1.8446744073709552e19, "1.8446744073709552e19"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(nibrel::format_float(v), text) << v;
}

TEST(Commands, TakePendingOpenEmptiesTheQueueAndMarksReady) {
  nibrel::test::TestApp app;
  // The repeated path checks that the queue is handed over as it stands, in order and with
  // duplicates kept.
  app.states.pending.paths = {"/a.md", "/b.md", "/a.md"};
  auto a = call(app, "take_pending_open", json::object());
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, R"(["/a.md","/b.md","/a.md"])");
  EXPECT_TRUE(app.states.ready.value.load());
  // The second call proves that the first one emptied the queue, and that an empty queue answers
  // an empty array rather than null.
  a = call(app, "take_pending_open", json::object());
  EXPECT_EQ(a.text, "[]");
}

TEST(Commands, AsyncCommandsRunAsTasks) {
  nibrel::test::TestApp app;
  std::vector<std::function<void()>> tasks;
  nibrel::CommandEnv env{app, app.states, [&](std::function<void()> f) { tasks.push_back(std::move(f)); }};
  int calls = 0;
  std::string text;
  // `rect` is too short on purpose: even an argument error must wait for the task instead of being
  // answered inside invoke_handler.
  EXPECT_TRUE(nibrel::invoke_handler(env, "export_pdf", json::parse(R"({"path":"x","rect":[1,2],"pages":1})"),
                                     [&](bool, std::string t) { ++calls, text = t; }));
  EXPECT_EQ(calls, 0);
  ASSERT_EQ(tasks.size(), 1u);
  tasks[0]();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(text,
            "invalid args `rect` for command `export_pdf`: invalid length 2, expected an array of length 4");
}

// Snapshots run off the main thread, one task draining them in the order asked.
TEST(Commands, SnapshotsRunInOrderOffTheMainThread) {
  nibrel::test::TestApp app;
  std::vector<std::function<void()>> tasks;
  nibrel::CommandEnv env{app, app.states, [&](std::function<void()> f) { tasks.push_back(std::move(f)); }};
  std::vector<std::string> answers;
  // The third text repeats the first but differs from the newest snapshot, "two", so it must be
  // stored again. That is why the listing below expects 3 and not 2.
  for (const char* text : {"one", "two", "one"}) {
    EXPECT_TRUE(
        nibrel::invoke_handler(env, "snapshot_content", json{{"path", "/doc.md"}, {"content", text}},
                               [&](bool ok, std::string t) { answers.push_back(ok ? t : "error " + t); }));
  }
  // A listing asked for meanwhile comes after them.
  std::size_t listed = 0;
  // 99 stands for a failed listing, so that it cannot be mistaken for a count the test expects.
  EXPECT_TRUE(
      nibrel::invoke_handler(env, "list_versions", json{{"path", "/doc.md"}},
                             [&](bool ok, std::string t) { listed = ok ? json::parse(t).size() : 99; }));
  EXPECT_TRUE(answers.empty());
  // All four requests, the three snapshots and the listing, share a single task; a task for each
  // could let them overtake one another.
  ASSERT_EQ(tasks.size(), 1u);
  tasks[0]();
  // A stored snapshot answers null; a failure would show up here as a text starting with "error ".
  EXPECT_EQ(answers, (std::vector<std::string>{"null", "null", "null"}));
  EXPECT_EQ(listed, 3u);
}

// A clear, a delete or a read asked for after snapshots still waiting is
// served after them, in the order asked.
TEST(Commands, VersionCommandsAreServedInTheOrderAsked) {
  nibrel::test::TestApp app;
  std::vector<std::function<void()>> tasks;
  nibrel::CommandEnv env{app, app.states, [&](std::function<void()> f) { tasks.push_back(std::move(f)); }};
  // Asks each command in turn; none is answered before the one queued task
  // runs. Answers what each answered, in order ("error " before an error).
  auto serve = [&](const std::vector<std::pair<std::string, json>>& asked) {
    std::vector<std::string> answers;
    // Dropping the tasks of the previous round makes the count below cover this round alone. It
    // also shows that a drained queue starts a new task when the next request comes.
    tasks.clear();
    for (const auto& [name, args] : asked)
      EXPECT_TRUE(nibrel::invoke_handler(
          env, name, args, [&answers](bool ok, std::string t) { answers.push_back(ok ? t : "error " + t); }));
    EXPECT_TRUE(answers.empty());
    // EXPECT is used because gtest's ASSERT macros return without a value, which a lambda
    // returning `answers` cannot do.
    EXPECT_EQ(tasks.size(), 1u);
    // The tasks must run before `answers` goes out of scope, as the callbacks hold a reference to
    // it.
    for (auto& task : tasks) task();
    EXPECT_EQ(answers.size(), asked.size());
    // Pads with empty strings if an answer is missing, so that the callers' fixed indexes stay in
    // range.
    answers.resize(asked.size());
    return answers;
  };
  const json doc{{"path", "/doc.md"}};
  auto text = [](const char* t) { return json{{"path", "/doc.md"}, {"content", t}}; };
  // Served in order, "one" is stored and then cleared, the first listing is empty, and the second
  // holds only "two". A clear that overtook the first snapshot would leave "one" in the first
  // listing.
  auto answers = serve({{"snapshot_content", text("one")},
                        {"clear_versions", doc},
                        {"list_versions", doc},
                        {"snapshot_content", text("two")},
                        {"list_versions", doc}});
  EXPECT_EQ(answers[1], "null");
  EXPECT_EQ(answers[2], "[]");
  const auto listed = json::parse(answers[4]);
  // Stops the test here if the list is empty, because the id of its first entry is used next.
  ASSERT_EQ(listed.size(), 1u);

  // Deleting and reading the one left, asked for behind another snapshot.
  const json one{{"path", "/doc.md"}, {"id", listed[0]["id"]}};
  // The id is that of "two", taken from the round before. "three" is stored first, then "two" is
  // deleted, so reading it must fail and the one version left is "three".
  answers = serve({{"snapshot_content", text("three")},
                   {"delete_version", one},
                   {"read_version", one},
                   {"list_versions", doc}});
  EXPECT_EQ(answers[1], "null");
  EXPECT_TRUE(answers[2].starts_with("error ")) << answers[2];
  EXPECT_EQ(json::parse(answers[3]).size(), 1u);
}

// Only the commands that wait on an outside program, on the print or on a
// comparison with the newest snapshot (and the other commands about versions,
// which come after the snapshots) run off the main thread, as their table entries say.
TEST(Commands, OnlyTheSlowCommandsLeaveTheMainThread) {
  nibrel::test::TestApp app;
  std::vector<std::string> on_worker;
  for (const std::string& name : command_names()) {
    // Set by the runner alone, so it stays false for a command that is served directly on the
    // calling thread.
    bool spawned = false;
    nibrel::CommandEnv env{app, app.states, [&](std::function<void()> f) {
                             spawned = true;
                             f();
                           }};
    // No payload: most commands answer an argument error, those without
    // arguments run against the test's own folders.
    nibrel::invoke_handler(env, name, json(), [](bool, std::string) {});
    if (spawned) on_worker.push_back(name);
  }
  // The names are compared in the order command_names() gives them, so moving a command within
  // that list can break this as well as handing another one to the runner.
  EXPECT_EQ(on_worker, (std::vector<std::string>{"file_stamp", "snapshot_version", "snapshot_content",
                                                 "list_versions", "read_version", "delete_version",
                                                 "clear_versions", "pandoc_export", "upload_image",
                                                 "export_pdf", "export_pdf_native_win", "pdf_font_subset"}));
}

}  // namespace
